// "Hold to compare" by keyboard: Tab reaches the bar over a running preview, and Space or Enter
// shows the camera's own frame for as long as the key is down.
#include "Glimsora/Desktop/Main/HoldToCompareBar.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"

using namespace glimsora;
using namespace glimsora::testing;

class KeyboardHoldFaults : public DesktopModelFixture {};

TEST_F(KeyboardHoldFaults, HoldToCompareIsATabStopHeldBySpaceOrEnter) {
    GlimsoraAppModel& model = signedInModel();
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    PreviewSurface& surface = *panel.surface();
    // The first frame waits for the face models and the GPU program: generous under sanitizers.
    ASSERT_TRUE(runEventsUntil([&] { return surface.hasFrame(); }, std::chrono::minutes(4)))
        << model.preview().status().message;
    QWidget* bar = surface.floatingBar();
    const std::vector<KeyboardStop> stops = tabThrough(panel);
    const auto onBar = std::find_if(stops.begin(), stops.end(), [&](const KeyboardStop& stop) { return stop.widget == bar; });
    ASSERT_NE(onBar, stops.end()) << "Tab never reaches the bar";
    EXPECT_GE(focusMarkDepth(*onBar), 2) << "no ring of 2 px";

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyPress(bar, key);
        EXPECT_TRUE(surface.holdingOriginal());
        QTest::keyRelease(bar, key);
        EXPECT_FALSE(surface.holdingOriginal());
    }
    // Leaving the bar while the key is down lets go too.
    QTest::keyPress(bar, Qt::Key_Space);
    ASSERT_TRUE(surface.holdingOriginal());
    panel.previewSwitch()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(surface.holdingOriginal());
}
