// The windows at twice the scale on a 1920 x 1080 screen (960 x 540 points), as with-xvfb gives
// it from the test's environment, with openbox's frames: each window fits the screen's free
// area, also beside a tall panel, and the keyboard reaches its last control in view. So does the
// tray window, which no window manager places.
#include "Glimsora/Desktop/App/tests/BindingOnOpenboxFixture.hpp"
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedControl.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Main/CameraControlView.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/WindowFrames.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"

#include <QLabel>
#include <QProcess>
#include <QScreen>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// A dock along the `edge` ("top" or "bottom") of the screen, `height` device pixels tall, that
// the window manager keeps windows clear of, with a system tray in it; from construction until
// destruction.
class Panel {
public:
    Panel(const char* edge, int height) {
        process_.start("trayer", {"--edge", edge, "--align", "left", "--widthtype", "percent", "--width", "100",
                                  "--height", QString::number(height), "--SetDockType", "true", "--SetPartialStrut",
                                  "true", "--transparent", "false"});
    }
    ~Panel() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    bool started() { return process_.waitForStarted(10000); }

private:
    QProcess process_;
};

QRect freeArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether the window manager has framed `window` and the frame rests wholly in the free area.
bool restsInFreeArea(const QWidget& window) {
    return framed(window) && freeArea().contains(placedFrame(window));
}

} // namespace

class ScaledScreenFaults : public BindingOnOpenboxFixture {
protected:
    void SetUp() override {
        BindingOnOpenboxFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(960, 540))
            << "run on a 1920x1080 screen at QT_SCALE_FACTOR=2";
    }

    // Shows `window`, then a panel 200 device pixels tall along the bottom of the screen, and
    // checks each time that the window comes to rest inside the free area and that Shift+Tab from
    // `first` reaches `last` wholly in view, in the window and on the screen; and that `last`
    // stays in view while the window shrinks for the panel.
    static void checkFits(QWidget& window, QWidget& first, QWidget& last) {
        window.show();
        for (const bool withPanel : {false, true}) {
            SCOPED_TRACE(withPanel ? "beside a panel" : "on the bare screen");
            std::unique_ptr<Panel> panel;
            if (withPanel) {
                panel = std::make_unique<Panel>("bottom", 200);
                ASSERT_TRUE(panel->started()) << "trayer is missing (scripts/setup installs it)";
                ASSERT_TRUE(runEventsUntil([&] { return freeArea().height() <= 440; }))
                    << "the panel leaves " << describe(freeArea());
            }
            EXPECT_TRUE(runEventsUntil([&] { return restsInFreeArea(window); }, std::chrono::seconds(10)))
                << describe(placedFrame(window)) << " runs out of the free area " << describe(freeArea());
            ASSERT_TRUE(waitUntilSettled(window));
            // Active for the application, not only for the X server.
            window.activateWindow();
            ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &window; }));

            if (withPanel) {
                // The last control kept the focus while the window shrank for the panel.
                EXPECT_EQ(shownPart(&last, &window), QRect(last.mapTo(&window, QPoint()), last.size()))
                    << "the focused control left the view as the window shrank";
            }
            first.setFocus(Qt::TabFocusReason);
            QTest::keyClick(&first, Qt::Key_Backtab);
            ASSERT_EQ(QApplication::focusWidget(), &last) << describeStop(QApplication::focusWidget()).toStdString();
            QApplication::processEvents();
            const QRect place(last.mapTo(&window, QPoint()), last.size());
            EXPECT_EQ(shownPart(&last, &window), place) << "the last control is out of view";
            // Where the window manager has the window now: it may still be moving it for the panel.
            QRect onScreen;
            EXPECT_TRUE(runEventsUntil([&] {
                onScreen = QRect(last.mapToGlobal(QPoint()), last.size());
                return freeArea().contains(onScreen);
            }, std::chrono::seconds(10))) << describe(onScreen) << " in " << describe(freeArea());
        }
    }
};

TEST_F(ScaledScreenFaults, TheMainWindowFitsTheFreeAreaAndTheInspectorScrollsToItsLastControl) {
    GlimsoraAppModel& model = signedInModel();
    // Run from a downloads folder: the inspector holds the notice as well.
    GlimsoraAppDelegate app(model, extensionManager("home/Downloads/Glimsora"), desktopWorkspaceParts(), {});
    app.showMainWindow();
    MainWindow& window = *app.mainWindow();
    auto* content = static_cast<ContentView*>(window.centralWidget());
    ASSERT_TRUE(runEventsUntil([&] { return content->workspace() != nullptr; }));
    SegmentedControl& lens = *content->workspace()->inspector()->portraitLensControl();
    // Shift+Tab from the first control of the window goes round to the portrait lens's last level.
    checkFits(window, *content->workspace()->previewPanel()->previewSwitch(), *lens.button(int(lens.segments().size()) - 1));
    // The preview's column gives way to the inspector rather than run under it.
    const CameraControlView& workspace = *content->workspace();
    EXPECT_LT(workspace.previewPanel()->geometry().right(), workspace.inspector()->parentWidget()->geometry().left());
}

TEST_F(ScaledScreenFaults, SettingsFitsTheFreeAreaAndItsFormScrollsToItsLastControl) {
    SettingsWindow settings(signedInModel(), extensionManager());
    checkFits(settings, *visibleButton(settings, "Sign out"), *visibleButton(settings, "Reveal settings file"));
}

// The tray window opened from its icon in a panel of `panelHeight` device pixels along the top of
// the screen fits the free area below the panel, and Shift+Tab from its first row reaches "Quit
// Glimsora" wholly in view.
namespace {

void checkTrayWindowFits(int panelHeight) {
    Panel panel("top", panelHeight);
    ASSERT_TRUE(panel.started()) << "trayer is missing (scripts/setup installs it)";
    ASSERT_TRUE(runEventsUntil([&] {
        return QSystemTrayIcon::isSystemTrayAvailable() && freeArea().top() * 2 == panelHeight;
    })) << "the panel leaves " << describe(freeArea());
    TrayIcon icon;
    TrayState state;
    state.loadState = LoadState::ready;
    icon.setState(state);
    ASSERT_TRUE(icon.show());
    ASSERT_TRUE(runEventsUntil([&] { return icon.iconGeometry().isValid(); }));

    // A tray that has just taken the icon may have Qt show it anew, which closes an open pop-up:
    // the user then clicks again.
    QWidget& window = icon.popup();
    const auto open = [&] {
        return runEventsUntil([&] {
            if (!window.isVisible()) icon.openWindow();
            return window.isVisible() && window.windowHandle()->isExposed();
        }, std::chrono::seconds(20));
    };
    // It opens at its top, the header with the status in view.
    const QWidget* status = icon.content().findChild<QLabel*>("statusWord");
    ASSERT_NE(status, nullptr);
    const auto statusShown = [&] {
        return shownPart(status, &window) == QRect(status->mapTo(&window, QPoint()), status->size());
    };
    ASSERT_TRUE(open());
    const QRect onScreen(window.mapToGlobal(QPoint()), window.size());
    EXPECT_TRUE(freeArea().contains(onScreen)) << describe(onScreen) << " runs out of " << describe(freeArea());
    EXPECT_TRUE(statusShown()) << "the status is out of view";

    MenuRow* first = icon.content().lookRows().front();
    MenuRow* last = icon.content().actionRows().back();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), last) << describeStop(QApplication::focusWidget()).toStdString();
    QApplication::processEvents();
    EXPECT_EQ(shownPart(last, &window), QRect(last->mapTo(&window, QPoint()), last->size()))
        << "\"Quit Glimsora\" is out of view";
    const QRect lastOnScreen(last->mapToGlobal(QPoint()), last->size());
    EXPECT_TRUE(freeArea().contains(lastOnScreen)) << describe(lastOnScreen) << " in " << describe(freeArea());

    // Closed where it was scrolled to, it opens at its top again.
    window.hide();
    ASSERT_TRUE(open());
    EXPECT_TRUE(statusShown()) << "the status is out of view on opening again";
}

} // namespace

TEST_F(ScaledScreenFaults, TheTrayWindowFitsBelowATallPanelAndScrollsToItsLastRow) {
    checkTrayWindowFits(200);
}

// 2 points short of the window's height.
TEST_F(ScaledScreenFaults, TheTrayWindowFitsBelowAThinPanelAndScrollsToItsLastRow) {
    checkTrayWindowFits(26);
}
