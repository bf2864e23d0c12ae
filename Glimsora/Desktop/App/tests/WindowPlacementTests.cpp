// Under openbox, a window the app opens comes up where the app puts it: centred on the window it
// was opened from and within the screen's free area, never wherever the window manager would
// (the opener's top-left corner, under the pointer that opened it).
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"

#include <QApplication>
#include <QScreen>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Where `window`'s frame is on the X server: Qt takes a move it asked for as done before the
// window manager has carried it out, but mapping to the screen asks the server.
QRect placedFrame(const QWidget& window) {
    return window.frameGeometry().translated(window.mapToGlobal(QPoint()) - window.geometry().topLeft());
}

std::string describe(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.x()) + "+" +
           std::to_string(rect.y());
}

} // namespace

class WindowPlacementFaults : public DesktopModelFixture {
protected:
    void SetUp() override {
        DesktopModelFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QApplication::platformName(), "xcb") << "run through with-xvfb";
    }
};

TEST_F(WindowPlacementFaults, SettingsOpensCentredOnItsOpenerWithinTheFreeArea) {
    GlimsoraAppModel& model = signedInModel();
    SystemExtensionManager manager(SystemExtensionManager::Dependencies::standard());
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QPoint openerAt;
        bool centred;
    } cases[] = {
        {"an opener in the middle", QPoint(120, 90), true},
        // Centred on this one, Settings would run off the bottom right.
        {"an opener by the screen's corner", QPoint(free.right() - 700, free.bottom() - 380), false},
    };
    for (const auto& [name, openerAt, centred] : cases) {
        SCOPED_TRACE(name);
        QWidget opener;
        opener.setWindowTitle("Glimsora");
        opener.resize(1180, 760);
        opener.move(openerAt);
        opener.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
        ASSERT_TRUE(runEventsUntil([&] { return placedFrame(opener).topLeft() == opener.frameGeometry().topLeft(); }));

        SettingsWindow settings(model, manager);
        settings.present();
        const auto rests = [&] {
            const QRect frame = placedFrame(settings);
            return settings.isVisible() && frame == settings.frameGeometry() && frame.height() > settings.height();
        };
        ASSERT_TRUE(runEventsUntil(rests, std::chrono::seconds(10)));
        // The window manager may still move it once more after framing it.
        QTest::qWait(300);
        ASSERT_TRUE(rests());
        const QRect frame = placedFrame(settings);
        EXPECT_TRUE(free.contains(frame)) << describe(frame) << " runs out of " << describe(free);
        if (centred) {
            // Within what the two frames' edges differ by (a fixed-size window has no resize handle).
            const QPoint offset = frame.center() - placedFrame(opener).center();
            EXPECT_LE(offset.manhattanLength(), 4) << describe(frame) << " is not centred on " << describe(placedFrame(opener));
        } else {
            // As near the opener's centre as the free area allows.
            EXPECT_EQ(frame.bottomRight(), free.bottomRight()) << describe(frame);
        }
    }
}
