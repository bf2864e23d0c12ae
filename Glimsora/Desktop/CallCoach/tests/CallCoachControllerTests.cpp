/*
 * Tests the call coach over a real app model, with the controller's application lookup pointed at
 * a temporary applications folder and a process root made by the fixture. A test installs Zoom by
 * writing a desktop entry whose Exec script touches a marker file, and makes Zoom run by adding a
 * process folder whose comm file names it. The environment hook hands the controller to the model
 * and replaces the call test launcher with one that reports success. Each test starts call tests
 * through the model, changes camera activity with writeActivity, and runs events until the panel
 * shows the expected body.
 */
#include "Glimsora/AppModel/tests/AppModelTestSupport.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachController.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachPanel.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace glimsora {
namespace {

namespace fs = std::filesystem;

// The coach over a real model, with application folders and a /proc of the test's own: Zoom's
// desktop entry runs a script that leaves a marker file, and a Zoom process can be faked.
class CallCoachControllerTest : public testing::AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        // When the base fixture skipped the test, nothing else is set up.
        if (IsSkipped()) return;
        applications_.applicationFolders = {root_ / "applications"};
        applications_.processRoot = root_ / "proc";
        fs::create_directories(applications_.applicationFolders.front());
        fs::create_directories(applications_.processRoot);
        // The lookup lambda returns a copy of applications_ on every call. The ten-minute help
        // delay is far longer than any wait in these tests.
        controller_ = std::make_shared<CallCoachController>(CallCoachController::Dependencies{
            .applications = [this] { return applications_; }, .helpDelay = std::chrono::minutes(10)});
        // The launcher stub returns true and starts nothing, so only the desktop entry's script
        // can leave the marker.
        adjustEnvironment_ = [this](GlimsoraAppModelEnvironment& environment) {
            environment.coachController = controller_;
            environment.launchCallTestApp = [](CallTestApp) { return true; };
        };
    }

    void installZoom() {
        const fs::path script = root_ / "zoom.sh";
        // The script does nothing but create launchMarker(), so the marker's existence shows that
        // Zoom's Exec line was run.
        std::ofstream(script) << "#!/bin/sh\ntouch \"" << launchMarker().string() << "\"\n";
        // owner_all gives the owner read, write and execute, so the script can run through its
        // shebang line.
        fs::permissions(script, fs::perms::owner_all);
        // The Exec path is quoted so that a root_ containing spaces still names one file; %U is
        // the desktop entry field code for URLs.
        std::ofstream(applications_.applicationFolders.front() / "Zoom.desktop")
            << "[Desktop Entry]\nType=Application\nName=Zoom\nExec=\"" << script.string() << "\" %U\n";
    }

    void runZoom() {
        // A numbered folder whose comm reads "zoom" has the layout of a /proc entry for a running
        // Zoom process.
        const fs::path process = applications_.processRoot / "4242";
        fs::create_directories(process);
        std::ofstream(process / "comm") << "zoom\n";
    }

    fs::path launchMarker() const { return root_ / "zoom.launched"; }

    CallCoachPanel* panel() const { return controller_->panel(); }

    // The coach's body on screen: "liveBody", "instructionsBody" or "notInstalledBody".
    QString body() const {
        // Returns the first name found, and an empty string when no panel exists or none of the
        // bodies is present.
        for (const char* name : {"liveBody", "instructionsBody", "notInstalledBody"}) {
            if (panel() && panel()->findChild<QWidget*>(name)) return name;
        }
        return {};
    }

    template <typename T>
    T* find(const char* name) const {
        // Yields nullptr while no panel exists, so tests can assert that a button is gone.
        return panel() ? panel()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    workspace::ApplicationLookup applications_;
    std::shared_ptr<CallCoachController> controller_;
};

TEST_F(CallCoachControllerTest, StartingATestShowsOnePanelAtTheTopRightThatStaysWhereTheUserMovedIt) {
    EXPECT_EQ(panel(), nullptr);
    model().startCallTest(CallTestApp::zoom);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right() is left + width - 1, so with a width of 320 the left edge is right - 20 -
    // 319 and the right edge sits 20 pixels inside the screen.
    EXPECT_EQ(panel()->geometry(), QRect(available.right() - 20 - 319, available.top() + 20, 320, 396));

    CallCoachPanel* first = panel();
    first->move(40, 50);
    model().startCallTest(CallTestApp::zoom);
    EXPECT_EQ(panel(), first) << "a second start brings the same panel forward";
    EXPECT_EQ(panel()->pos(), QPoint(40, 50));
    // Exactly one top-level entry for the panel: the second start made no new window.
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);
}

TEST_F(CallCoachControllerTest, TheCoachFollowsTheModelAndTheApplication) {
    model().start();
    model().startCallTest(CallTestApp::zoom);
    // Zoom has no desktop entry yet, so the coach falls back to the not-installed message.
    EXPECT_EQ(body(), "notInstalledBody");
    EXPECT_EQ(panel()->content().state().app->title, "Zoom");

    // Installed, not yet running: the next change of the model shows the steps and "Reopen".
    installZoom();
    // Any change of the model makes the coach read the lookup again, which now finds the new
    // entry.
    writeActivity(false);
    ASSERT_TRUE(testing::runEventsUntil([&] { return body() == "instructionsBody"; }));
    EXPECT_EQ(find<widgets::Disc>("stepDisc1")->text(), "1");
    ASSERT_NE(find<QPushButton>("reopenButton"), nullptr);
    QTest::mouseClick(find<QPushButton>("reopenButton"), Qt::LeftButton);
    // Only the script can create the marker, so Reopen ran the desktop entry's Exec line, not the
    // stubbed launcher.
    EXPECT_TRUE(testing::runEventsUntil([&] { return fs::exists(launchMarker()); })) << "Reopen starts Zoom";

    runZoom();
    writeActivity(true);
    ASSERT_TRUE(testing::runEventsUntil([&] { return body() == "liveBody"; }));
    EXPECT_TRUE(panel()->content().state().app->running);
    EXPECT_EQ(panel()->content().state().consumerSummary, "In use by Zoom");

    writeActivity(false);
    // The fake Zoom process is still present, so step one shows a checkmark and the Reopen button
    // is gone.
    ASSERT_TRUE(testing::runEventsUntil([&] { return body() == "instructionsBody"; }));
    EXPECT_EQ(find<widgets::Disc>("stepDisc1")->symbolName(), "checkmark") << "Zoom runs now";
    EXPECT_EQ(find<QPushButton>("reopenButton"), nullptr);
}

TEST_F(CallCoachControllerTest, EveryWayOutEndsTheTestAndTheNextTestBuildsAFreshPanel) {
    struct Case {
        const char* way;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"close button", [this] { QTest::mouseClick(find<QPushButton>("closeButton"), Qt::LeftButton); }},
        {"done button",
         [this] {
             writeActivity(true);
             // The done button only exists on the live body, so the camera has to go live first.
             ASSERT_TRUE(testing::runEventsUntil([&] { return body() == "liveBody"; }));
             QTest::mouseClick(find<QAbstractButton>("doneButton"), Qt::LeftButton);
             // Activity is reset so the next case starts without a live camera.
             writeActivity(false);
         }},
        {"sign-out", [this] { model().signOut(); }},
    };
    model().start();
    for (const Case& way : cases) {
        SCOPED_TRACE(way.way);
        model().startCallTest(CallTestApp::meet);
        // A QPointer turns null once the panel is deleted, which is what the later checks rely on.
        QPointer<CallCoachPanel> shown = panel();
        ASSERT_NE(shown, nullptr);
        shown->move(10, 10);
        way.end();
        EXPECT_EQ(model().callTest(), std::nullopt);
        EXPECT_EQ(panel(), nullptr);
        EXPECT_TRUE(shown.isNull() || !shown->isVisible());
        // Deleted later, when the event loop gets back to it (a test runs no event loop).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull()) << "the dismissed panel is released";

        model().startCallTest(CallTestApp::meet);
        ASSERT_NE(panel(), nullptr);
        // A panel that was dismissed and then rebuilt starts in the corner again and does not keep
        // the old position.
        EXPECT_NE(panel()->pos(), QPoint(10, 10)) << "a fresh panel starts in the corner";
        // Ends this case's test so the next case's start makes its own panel.
        model().endCallTest();
    }
}

} // namespace
} // namespace glimsora
