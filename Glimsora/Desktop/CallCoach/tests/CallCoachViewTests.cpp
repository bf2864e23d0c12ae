/*
 * Tests CallCoachView alone by giving it states directly and finding its widgets by object name.
 * The cases show which body each state chooses, how step one and the Reopen button follow the
 * running flag, the texts for Meet, for a missing application and for a live camera, and which
 * signal each button emits. Further cases use short help delays to check that the help rows depend
 * on the extension health and on the wait, and that the wait only begins once the view is shown.
 */
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using namespace std::chrono_literals;

CallCoachState::App zoom(bool installed, bool running) {
    // Zoom's three steps, with installed and running chosen per case and webMeeting false.
    return {"Zoom", {"Open Zoom", "Open Settings \u2192 Video", "Set Camera to \u201cGlimsora\u201d"}, installed, running,
            false};
}

CallCoachState::App meet() {
    // Meet is always installed and running, and it is the only web meeting.
    return {"Google Meet",
            {"Open the test meeting we started", "In the preview, open \u2699 Settings \u2192 Video",
             "Set Camera to \u201cGlimsora\u201d \u2014 you\u2019ll see yourself"},
            true,
            true,
            true};
}

class CallCoachViewTest : public ::testing::Test {
protected:
    // The type defaults to QWidget for checks that only need to know whether a widget exists.
    template <typename T = QWidget>
    static T* find(const QWidget& view, const char* name) {
        return view.findChild<T*>(QString::fromLatin1(name));
    }

    static QString text(const QWidget& view, const char* name) {
        const auto* label = find<QLabel>(view, name);
        // An empty string stands for a missing label, so comparisons fail rather than crash.
        return label ? label->text() : QString();
    }

    // The help rows on screen, by their text.
    static QStringList helpRows(const QWidget& view) {
        QStringList rows;
        // Every help row's label is named "helpText", so the list holds one entry per row on
        // screen.
        for (const QLabel* label : view.findChildren<QLabel*>("helpText")) rows << label->text();
        return rows;
    }
};

TEST_F(CallCoachViewTest, NothingIsDrawnWithoutATest) {
    CallCoachView view;
    view.show();
    // Without an application the view keeps its fixed 320 by 396 size and builds no header.
    EXPECT_EQ(view.size(), QSize(320, 396));
    EXPECT_EQ(find(view, "header"), nullptr);
}

TEST_F(CallCoachViewTest, ChoosesTheBodyByLiveThenInstalled) {
    struct Case {
        CallCoachState::App app;
        bool live;
        const char* body;
    };
    // Live wins over installed: an application that is neither installed nor running still gets
    // the live body once the camera delivers frames.
    const Case cases[] = {
        {zoom(true, true), true, "liveBody"},
        {zoom(false, false), true, "liveBody"},
        {zoom(true, false), false, "instructionsBody"},
        {zoom(false, false), false, "notInstalledBody"},
        {meet(), false, "instructionsBody"},
    };
    for (const auto& [app, live, body] : cases) {
        CallCoachView view;
        view.setState({app, live, std::nullopt, ExtensionHealth::active});
        EXPECT_NE(find(view, body), nullptr) << body;
        // The subtitle names the application in every body.
        EXPECT_EQ(text(view, "coachSubtitle"), "in " + app.title);
    }
}

TEST_F(CallCoachViewTest, StepOneIsTickedWhileTheApplicationRuns) {
    CallCoachView view;
    // Installed but not running: step one shows its number and a Reopen button is offered.
    view.setState({zoom(true, false), false, std::nullopt, ExtensionHealth::active});
    auto* first = find<widgets::Disc>(view, "stepDisc1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "1");
    EXPECT_NE(find(view, "reopenButton"), nullptr);
    QSignalSpy reopens(&view, &CallCoachView::reopenRequested);
    QTest::mouseClick(find<QPushButton>(view, "reopenButton"), Qt::LeftButton);
    EXPECT_EQ(reopens.count(), 1);

    // Once the application runs, step one turns into a checkmark, the later steps keep their
    // numbers, and Reopen disappears.
    view.setState({zoom(true, true), false, std::nullopt, ExtensionHealth::active});
    first = find<widgets::Disc>(view, "stepDisc1");
    EXPECT_EQ(first->symbolName(), "checkmark");
    EXPECT_EQ(find<widgets::Disc>(view, "stepDisc2")->text(), "2");
    EXPECT_EQ(find<widgets::Disc>(view, "stepDisc3")->text(), "3");
    EXPECT_EQ(find(view, "reopenButton"), nullptr);
}

TEST_F(CallCoachViewTest, MeetShowsTheEmptyMeetingDisclaimer) {
    CallCoachView view;
    view.setState({meet(), false, std::nullopt, ExtensionHealth::active});
    EXPECT_EQ(text(view, "disclaimer"),
              "This opens an empty meeting only you can see. No one else is invited or notified.");
    // Meet's App is marked running, so its first step is already ticked and nothing offers to
    // reopen it.
    EXPECT_EQ(find<widgets::Disc>(view, "stepDisc1")->symbolName(), "checkmark");
    EXPECT_EQ(find(view, "reopenButton"), nullptr);
}

TEST_F(CallCoachViewTest, NotInstalledNamesTheApplication) {
    CallCoachView view;
    // Not installed and not live selects the not-installed body, whose text and disclaimer differ
    // from those of the web meeting.
    CallCoachState::App teams{"Microsoft Teams", {"a", "b", "c"}, false, false, false};
    view.setState({teams, false, std::nullopt, ExtensionHealth::active});
    EXPECT_EQ(text(view, "notInstalledText"),
              "We couldn\u2019t find Microsoft Teams on this computer. Open it yourself and choose \u201cGlimsora\u201d "
              "as your camera \u2014 we\u2019ll confirm the moment it goes live.");
    EXPECT_EQ(text(view, "disclaimer"),
              "This just opens your camera settings \u2014 you\u2019re not in a call and no one can see you.");
    EXPECT_EQ(find(view, "reopenButton"), nullptr);
}

TEST_F(CallCoachViewTest, LiveDetailUsesTheConsumerSummary) {
    CallCoachView view;
    // With a consumer summary, the live detail is that summary followed by a fixed sentence;
    // without one, it opens with a general line.
    view.setState({zoom(true, true), true, QString("In use by Zoom +1 more"), ExtensionHealth::active});
    EXPECT_EQ(text(view, "liveDetail"), "In use by Zoom +1 more. This is exactly what other people see on the call.");
    view.setState({zoom(true, true), true, std::nullopt, ExtensionHealth::active});
    EXPECT_EQ(text(view, "liveDetail"),
              "Glimsora is now your camera. This is exactly what other people see on the call.");
    QSignalSpy done(&view, &CallCoachView::doneRequested);
    QSignalSpy closed(&view, &CallCoachView::closeRequested);
    QTest::mouseClick(find<QAbstractButton>(view, "doneButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(view, "closeButton"), Qt::LeftButton);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    // The close button also has a tooltip that describes it.
    EXPECT_EQ(find<QPushButton>(view, "closeButton")->toolTip(), "Close the test guide");
}

TEST_F(CallCoachViewTest, HelpRowsByHealthAndWaiting) {
    struct Case {
        ExtensionHealth health;
        const char* before; // the row shown at once (empty: none)
        const char* after;  // the row shown once the wait is over
        void (CallCoachView::*signal)();
    };
    const char* repair = "Don't see \u201cGlimsora\u201d in the camera list?";
    // Approval and move help appear at once and stay after the wait; the other three healths show
    // no row until the wait ends, then the repair row.
    const Case cases[] = {
        {ExtensionHealth::needsApproval,
         "Glimsora isn't in the camera list yet \u2014 your system is waiting for your approval.",
         "Glimsora isn't in the camera list yet \u2014 your system is waiting for your approval.",
         &CallCoachView::approveRequested},
        {ExtensionHealth::notInApplications, "Glimsora needs to be in ~/Applications before the camera can install.",
         "Glimsora needs to be in ~/Applications before the camera can install.", &CallCoachView::moveRequested},
        {ExtensionHealth::active, "", repair, &CallCoachView::repairRequested},
        {ExtensionHealth::failed, "", repair, &CallCoachView::repairRequested},
        {ExtensionHealth::needsReboot, "", repair, &CallCoachView::repairRequested},
    };
    for (const auto& expected : cases) {
        // A 50 ms delay ends the wait quickly; qWaitFor allows up to ten seconds.
        CallCoachView view(50ms);
        view.setState({zoom(true, false), false, std::nullopt, expected.health});
        view.show();
        const QStringList before = helpRows(view);
        // An empty before text means no row is expected; testing its first character checks for
        // that.
        if (*expected.before) {
            EXPECT_EQ(before, QStringList{expected.before});
        } else {
            EXPECT_TRUE(before.isEmpty());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.waitedLong(); }, 10000));
        EXPECT_EQ(helpRows(view), QStringList{expected.after});
        QSignalSpy spy(&view, expected.signal);
        // Each case shows one help row, so the single helpButton belongs to the row being tested.
        QTest::mouseClick(find<QPushButton>(view, "helpButton"), Qt::LeftButton);
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(CallCoachViewTest, TheRepairRowReturnsWhenTheCameraStopsAfterTheWait) {
    CallCoachView view(10ms);
    view.setState({zoom(true, true), false, std::nullopt, ExtensionHealth::active});
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.waitedLong(); }, 10000));
    // Going live replaces the body, and the help rows go with it.
    view.setState({zoom(true, true), true, std::nullopt, ExtensionHealth::active});
    EXPECT_TRUE(helpRows(view).isEmpty());
    EXPECT_NE(find(view, "liveBody"), nullptr);
    view.setState({zoom(true, true), false, std::nullopt, ExtensionHealth::active});
    // Once the wait has passed, losing the live camera brings the repair row back at once, without
    // waiting again.
    EXPECT_EQ(helpRows(view).size(), 1);
}

TEST_F(CallCoachViewTest, TheWaitStartsOnlyWhenShown) {
    CallCoachView view(10ms);
    view.setState({zoom(true, true), false, std::nullopt, ExtensionHealth::active});
    // Ten times the 10 ms delay passes without the view being shown, which proves the timer starts
    // on show and not on setState.
    QTest::qWait(100);
    EXPECT_FALSE(view.waitedLong());
    view.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.waitedLong(); }, 10000));
}

} // namespace
} // namespace glimsora
