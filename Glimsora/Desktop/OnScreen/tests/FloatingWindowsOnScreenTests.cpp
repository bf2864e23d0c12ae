// Under a real X server with a window manager and a system tray (run by with-x-desktop).

#include "Glimsora/Desktop/CallCoach/CallCoachPanel.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/TestSupport/WindowProperties.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using testing::windowProperty;

// The X window that has the keyboard focus.
QString focusedWindow() {
    QProcess xdotool;
    xdotool.start("xdotool", {"getwindowfocus"});
    xdotool.waitForFinished(10000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

class OnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
            ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
};

TEST_F(OnScreenTest, CoachPanelFloatsAtTheTopRightWithoutTakingFocus) {
    // The user's own window has the focus before the coach appears.
    QWidget callApplication;
    callApplication.setWindowTitle("A video-call application");
    callApplication.resize(400, 300);
    callApplication.show();
    callApplication.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return callApplication.isActiveWindow(); }, 10000));
    const QString focusBefore = focusedWindow();

    auto* view = new CallCoachView;
    view->setState({CallCoachState::App{"Zoom", {"Open Zoom", "b", "c"}, true, false, false}, false, std::nullopt,
                    ExtensionHealth::active});
    CallCoachPanel panel(view);
    panel.positionTopTrailing();
    panel.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isVisible() && !windowProperty(panel.winId(), "_NET_WM_STATE").isEmpty(); }, 10000));

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRect frame = panel.frameGeometry();
        return frame.right() == available.right() - 20 && frame.top() == available.top() + 20;
    }, 10000)) << "panel at " << panel.frameGeometry().x() << "," << panel.frameGeometry().y();
    EXPECT_EQ(panel.size(), QSize(320, 396));

    // Above ordinary windows, on every workspace.
    EXPECT_TRUE(windowProperty(panel.winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(windowProperty(panel.winId(), "_NET_WM_DESKTOP").contains("4294967295"));
    // Never the keyboard's window; the call application keeps it.
    QTest::qWait(300);
    EXPECT_EQ(focusedWindow(), focusBefore);
    EXPECT_TRUE(callApplication.isActiveWindow());
    // Openbox composites nothing: the window is cut to the card's rounded shape.
    EXPECT_FALSE(panel.mask().isEmpty());
    EXPECT_FALSE(panel.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(panel.mask().contains(QPoint(160, 200)));
}

TEST_F(OnScreenTest, TrayIconAppearsAndFollowsTheSymbol) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    TrayIcon icon;
    TrayState state;
    state.symbol = "sparkles";
    icon.setState(state);
    ASSERT_TRUE(icon.show());
    // The icon sits in the tray, at the top right of the screen.
    QRect where;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        where = icon.iconGeometry();
        return where.isValid() && where.x() > 1000;
    }, 10000)) << where.x() << "," << where.y();
    const auto shown = [&] {
        QApplication::processEvents();
        // The tray may still lay its icons out: look where the icon is now.
        where = icon.iconGeometry();
        return QGuiApplication::primaryScreen()->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage();
    };
    QImage before;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        before = shown();
        return before.pixelColor(before.width() / 2, before.height() / 2) != before.pixelColor(0, 0);
    }, 10000)) << "the tray shows no picture";

    state.symbol = "video.fill";
    icon.setState(state);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() != before; }, 10000));

    // A click opens the window beside the icon, inside the screen.
    icon.openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.popup().isVisible(); }, 10000));
    const QRect popup = icon.popup().frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(popup));
    EXPECT_LE(std::abs(popup.top() - (where.bottom() + 1)), 8);
}

} // namespace
} // namespace glimsora
