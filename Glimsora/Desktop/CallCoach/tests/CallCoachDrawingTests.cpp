// Every text of the call coach drawn whole, for each application and each help row.
#include "Glimsora/CallTest/CallTestApp.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/Controls/QtText.hpp"
#include "Glimsora/Desktop/TestSupport/DrawnPixels.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using namespace glimsora::testing;

// Marks the application as installed and running, which selects the instructions body with step
// one ticked; only Meet is a web meeting.
CallCoachState::App coachApp(CallTestApp app) {
    CallCoachState::App shown;
    shown.title = qText(title(app));
    for (const std::string_view step : steps(app)) shown.steps << qText(step);
    shown.installed = true;
    shown.running = true;
    shown.webMeeting = app == CallTestApp::meet;
    return shown;
}

// The height of the ink of `label`'s text drawn alone, at the label's width, with room to spare.
int wholeInkHeight(const QLabel& label) {
    // Copies every property that affects drawing onto a fresh label, so the text is measured
    // without any clipping the card may cause.
    QLabel alone;
    alone.setFont(label.font());
    alone.setPalette(label.palette());
    alone.setForegroundRole(label.foregroundRole());
    alone.setWordWrap(label.wordWrap());
    alone.setAlignment(label.alignment());
    alone.setText(label.text());
    // The extra 20 pixels beyond heightForWidth leave room below the text, so its full ink height
    // is measured.
    alone.resize(label.width(), label.heightForWidth(label.width()) + 20);
    const QImage drawn = drawnImage(alone);
    // Ink means pixels whose colour differs from the white background by more than the threshold
    // of 40.
    return inkBounds(drawn, drawn.rect(), differsFrom(Qt::white, 40)).height();
}

TEST(CallCoachDrawingTests, NoTextIsCutShortWhateverTheHelpRow) {
    struct Health {
        const char* name;
        ExtensionHealth health;
        bool waitedLong;
    };
    const Health healths[] = {
        {"no help", ExtensionHealth::active, false},
        {"repair help", ExtensionHealth::active, true},
        {"approval help", ExtensionHealth::needsApproval, false},
        {"move help", ExtensionHealth::notInApplications, false},
    };
    for (const CallTestApp app : allCases<CallTestApp>()) {
        for (const Health& health : healths) {
            // A help delay of a millisecond shows the repair row as soon as the card is on screen.
            CallCoachView view(health.waitedLong ? std::chrono::milliseconds(1) : std::chrono::hours(1));
            // The camera is not live, so the instructions body is shown, together with the help
            // row for this health.
            view.setState({coachApp(app), false, std::nullopt, health.health});
            view.show();
            if (health.waitedLong) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return view.waitedLong(); }));
            }
            // Several rounds of event processing let pending layout events run before the view is
            // drawn.
            for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
            const QImage drawn = drawnImage(view);
            for (const QLabel* label : view.findChildren<QLabel*>()) {
                if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
                // The label's top-left pixel is taken as its background colour, so ink is measured
                // against that colour even on tinted rows.
                const QRect area(label->mapTo(&view, QPoint()), label->size());
                const QColor behind = drawn.pixelColor(area.topLeft());
                const int inkHeight = inkBounds(drawn, area, differsFrom(behind, 40)).height();
                // Ink in the card that is shorter than the same text drawn alone means the label
                // was clipped.
                EXPECT_GE(inkHeight, wholeInkHeight(*label))
                    << qPrintable(qText(title(app))) << ", " << health.name << ": \"" << qPrintable(label->text())
                    << "\" is cut short";
            }
        }
    }
}

} // namespace
} // namespace glimsora
