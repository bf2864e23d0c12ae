// Under openbox, a window the app opens comes up where the app puts it: centred on the window it
// was opened from and within the screen's free area, never wherever the window manager would
// (the opener's top-left corner, under the pointer that opened it); a window that grows stays
// within the free area; and Settings stays in front of the main window: after the double-click
// that opens it, and in front of a main window opened again after the first was closed, as the
// update window opened from the tray stays in front of the main window.
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/WindowFrames.hpp"
#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>

#include <functional>
#include <memory>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Where `window` stands among the windows that the window manager stacks, from the bottom; -1
// when it is not among them.
qsizetype stackingPlace(const QWidget& window) {
    const QString stacking = runTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    const QStringList windows = stacking.section('#', 1).split(',', Qt::SkipEmptyParts);
    for (qsizetype place = 0; place < windows.size(); ++place) {
        if (windows[place].trimmed().toULongLong(nullptr, 16) == window.winId()) return place;
    }
    return -1;
}

// Counts the mouse presses that reach `window` while it lives.
struct PressesOn : QObject {
    explicit PressesOn(QWidget& window) : window_(window) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        if (press && widget && widget->window() == &window_) ++count;
        return false;
    }

    QWidget& window_;
    int count = 0;
};

// The app with its main window open, its "Settings…" opening one Settings window, as the
// application's does.
struct AppWithSettings {
    explicit AppWithSettings(GlimsoraAppModel& model)
        : model(model),
          app(model, manager, WorkspaceParts{}, {.checkForUpdates = {}, .openSettings = [this] { openSettings(); }}) {
        app.showMainWindow();
    }

    void openSettings() {
        if (!settings) settings = std::make_unique<SettingsWindow>(model, manager);
        settings->present();
    }

    GlimsoraAppModel& model;
    SystemExtensionManager manager{SystemExtensionManager::Dependencies::standard()};
    std::unique_ptr<SettingsWindow> settings;
    GlimsoraAppDelegate app;
};

} // namespace

class WindowPlacementFaults : public DesktopModelFixture {
protected:
    void SetUp() override {
        DesktopModelFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QApplication::platformName(), "xcb") << "run through with-xvfb";
    }
};

TEST_F(WindowPlacementFaults, AWindowOpensCentredOnItsOpenerWithinTheFreeArea) {
    GlimsoraAppModel& model = signedInModel();
    SystemExtensionManager manager(SystemExtensionManager::Dependencies::standard());
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
        // What makes the open window taller, if it can grow.
        std::function<void(QWidget&)> grow;
    } windows[] = {
        {"Settings",
         [&] {
             auto settings = std::make_unique<SettingsWindow>(model, manager);
             settings->present();
             return std::unique_ptr<QWidget>(std::move(settings));
         },
         nullptr},
        {"the update window",
         [] {
             auto update = std::make_unique<UpdateWindow>();
             update->showChecking();
             update->present();
             return std::unique_ptr<QWidget>(std::move(update));
         },
         [](QWidget& window) {
             std::string notes;
             for (int line = 0; line < 20; ++line) notes += "A calmer tray.\n";
             static_cast<UpdateWindow&>(window).setResult(
                 {.outcome = UpdateCheckResult::Outcome::updateAvailable,
                  .update = UpdateFeedEntry{"1.5.0", *foundation::URL::parse("https://glimsora.app/download"),
                                            std::move(notes)},
                  .title = "Glimsora 1.5.0 is available",
                  .message = "You have version 1.4.0."});
         }},
    };
    const struct {
        const char* name;
        QPoint openerAt;
        bool centred;
    } openers[] = {
        {"an opener in the middle", QPoint(120, 90), true},
        // Centred on this one, the window would run off the bottom right.
        {"an opener by the screen's corner", QPoint(free.right() - 700, free.bottom() - 380), false},
    };
    for (const auto& [window, open, grow] : windows) {
        for (const auto& over : openers) {
            SCOPED_TRACE(std::string(window) + " over " + over.name);
            QWidget opener;
            opener.setWindowTitle("Glimsora");
            opener.resize(1180, 760);
            opener.move(over.openerAt);
            opener.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
            ASSERT_TRUE(runEventsUntil([&] { return framed(opener) && placedFrame(opener).topLeft() == over.openerAt; }))
                << describe(placedFrame(opener));

            const std::unique_ptr<QWidget> opened = open();
            const auto placedAsAsked = [&] {
                const QRect frame = placedFrame(*opened);
                if (!framed(*opened) || !free.contains(frame)) return false;
                // Centred within what the two frames' edges differ by (a fixed-size window has no
                // resize handle), or as near the opener's centre as the free area allows.
                return over.centred ? (frame.center() - placedFrame(opener).center()).manhattanLength() <= 4
                                    : frame.bottomRight() == free.bottomRight();
            };
            // The window manager may move it more than once while it frames it, and a loaded
            // machine may take a while: what counts is where it comes to rest.
            runEventsUntil(placedAsAsked, std::chrono::seconds(10));
            QTest::qWait(300);
            runEventsUntil(placedAsAsked, std::chrono::seconds(10));
            ASSERT_TRUE(framed(*opened));
            const QRect frame = placedFrame(*opened);
            EXPECT_TRUE(free.contains(frame)) << describe(frame) << " runs out of " << describe(free);
            EXPECT_TRUE(placedAsAsked()) << describe(frame) << " is not centred on " << describe(placedFrame(opener))
                                         << " as far as " << describe(free) << " allows";
            if (grow) {
                const int before = frame.height();
                grow(*opened);
                ASSERT_TRUE(runEventsUntil([&] { return framed(*opened) && placedFrame(*opened).height() > before; },
                                           std::chrono::seconds(10)));
                ASSERT_TRUE(runEventsUntil([&] { return framed(*opened) && free.contains(placedFrame(*opened)); },
                                           std::chrono::seconds(10)))
                    << describe(placedFrame(*opened)) << " grew out of " << describe(free);
            }
        }
    }
}

TEST_F(WindowPlacementFaults, ADoubleClickOnSettingsLeavesSettingsInFront) {
    AppWithSettings opened(signedInModel());
    const std::unique_ptr<SettingsWindow>& settings = opened.settings;
    MainWindow& window = *opened.app.mainWindow();
    auto* menu = qobject_cast<QMenu*>(window.settingsAction()->parent());
    ASSERT_NE(menu, nullptr);
    QMenuBar& bar = *window.menuBar();

    // The user opens the Glimsora menu and double-clicks "Settings…", at a person's pace. The
    // second press lands on the main window, which the window manager brings forward on a press
    // before the window gets it; but on a busy computer the menu may not have let the pointer go
    // by then, and the press ends in the closing menu: the user's double-click is made again.
    constexpr int tries = 5;
    bool pressedTheMainWindow = false;
    for (int attempt = 1; attempt <= tries && !pressedTheMainWindow; ++attempt) {
        if (settings) {
            settings->close();
            ASSERT_TRUE(runEventsUntil([&] { return !settings->isVisible(); }));
        }
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(runEventsUntil([&] { return framed(window); }));
        clickAt(bar.mapToGlobal(bar.actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(runEventsUntil([&] { return menu->isVisible(); }));
        ASSERT_TRUE(runEventsUntil([&] { return !menu->actionGeometry(window.settingsAction()).isEmpty(); }));
        const QPoint item = menu->mapToGlobal(menu->actionGeometry(window.settingsAction()).center());
        PressesOn mainWindow(window);
        PressesOn inTheMenu(*menu);
        QProcess doubleClick;
        doubleClick.start("xdotool", {"mousemove", QString::number(item.x()), QString::number(item.y()), "click",
                                      "--repeat", "2", "--delay", "120", "1"});
        ASSERT_TRUE(runEventsUntil([&] { return doubleClick.state() == QProcess::NotRunning; }));
        // Settings opens on the first click; the second press reaches the main window or the menu
        // (or, seldom, the frame of Settings, which the app never sees).
        runEventsUntil([&] { return settings && framed(*settings) && (mainWindow.count > 0 || inTheMenu.count > 1); },
                       std::chrono::seconds(10));
        pressedTheMainWindow = mainWindow.count > 0;
    }
    ASSERT_TRUE(pressedTheMainWindow) << "the second press did not reach the main window in " << tries << " tries";
    ASSERT_TRUE(settings && framed(*settings));
    const qsizetype settingsPlace = stackingPlace(*settings);
    const qsizetype mainPlace = stackingPlace(window);
    ASSERT_GE(settingsPlace, 0);
    ASSERT_GE(mainPlace, 0);
    EXPECT_GT(settingsPlace, mainPlace) << "Settings went behind the main window";
}

// Settings and the update window stand in front of the main window, as in front of the one they
// were opened from: Settings once that one was closed to the tray and the main window opened
// again; the update window opened from the tray, whether the main window was open behind another
// program's window or opened after it.
TEST_F(WindowPlacementFaults, ADialogStaysInFrontOfTheMainWindow) {
    AppWithSettings opened(signedInModel());
    GlimsoraAppDelegate& app = opened.app;
    UpdateWindow update;
    // The tray's "Check for updates" shows the window as the application's update check does.
    TrayController tray(opened.model, opened.manager, [&] {
        update.showChecking();
        update.present(app.dialogOpener());
    });
    const auto checkFromTheTray = [&]() -> QWidget* {
        tray.icon().openWindow();
        if (!QTest::qWaitForWindowActive(&tray.icon().popup())) return nullptr;
        const MenuActionRow* check = nullptr;
        for (const MenuActionRow* row : tray.icon().content().actionRows()) {
            if (row->title() == "Check for updates") check = row;
        }
        if (!check) return nullptr;
        clickAt(check->mapToGlobal(check->rect().center()));
        return runEventsUntil([&] { return framed(update) && update.isActiveWindow(); }) ? &update : nullptr;
    };
    QProcess anotherProgram;
    const auto closeMainWindow = [&app] {
        QPointer<MainWindow> window = app.mainWindow();
        if (window) window->close();
        return runEventsUntil([&] { return window.isNull(); });
    };
    const struct {
        const char* name;
        // Opens the dialog; the main window, if it leaves none open, opens after it.
        std::function<QWidget*()> open;
    } dialogs[] = {
        {"the update window, over another program's window in front of the main window",
         [&]() -> QWidget* {
             anotherProgram.start("xmessage", {"-geometry", "320x120+40+40", "Another program"});
             const auto others = [] {
                 return runTool("xdotool", {"search", "--class", "xmessage"}).split('\n', Qt::SkipEmptyParts);
             };
             if (!runEventsUntil([&] { return !others().isEmpty(); })) return nullptr;
             runTool("xdotool", {"windowactivate", "--sync", others().front()});
             if (!runEventsUntil([] { return QApplication::activeWindow() == nullptr; })) return nullptr;
             return checkFromTheTray();
         }},
        {"Settings, its main window closed",
         [&]() -> QWidget* {
             const std::unique_ptr<SettingsWindow>& settings = opened.settings;
             if (!QTest::qWaitForWindowActive(app.mainWindow())) return nullptr;
             app.mainWindow()->settingsAction()->trigger();
             if (!runEventsUntil([&] { return settings && framed(*settings) && settings->isActiveWindow(); })) {
                 return nullptr;
             }
             return closeMainWindow() ? settings.get() : nullptr;
         }},
        {"the update window, opened from the tray with no main window",
         [&]() -> QWidget* { return closeMainWindow() ? checkFromTheTray() : nullptr; }},
    };
    for (const auto& [name, open] : dialogs) {
        SCOPED_TRACE(name);
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr) << "it did not open";
        ASSERT_TRUE(dialog->isVisible());
        if (!app.mainWindow()) {
            app.showMainWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow()));
        }
        MainWindow& shown = *app.mainWindow();
        ASSERT_TRUE(runEventsUntil([&] { return framed(shown); }));
        const auto dialogInFront = [&] {
            const qsizetype dialogPlace = stackingPlace(*dialog);
            const qsizetype mainPlace = stackingPlace(shown);
            return dialogPlace >= 0 && mainPlace >= 0 && dialogPlace > mainPlace;
        };
        // The window manager stacks windows as it handles their requests.
        runEventsUntil(dialogInFront);
        EXPECT_TRUE(dialogInFront()) << "the main window opened over it";

        // A click on the main window, away from the dialog, brings the main window forward with the
        // dialog in front of it.
        const QRect covered = placedFrame(*dialog);
        const QRect mainFrame = placedFrame(shown);
        const QPoint away = covered.left() - mainFrame.left() > mainFrame.right() - covered.right()
                                ? QPoint((mainFrame.left() + covered.left()) / 2, mainFrame.center().y())
                                : QPoint((covered.right() + mainFrame.right()) / 2, mainFrame.center().y());
        ASSERT_TRUE(shown.geometry().contains(away)) << "no part of the main window lies beside the dialog";
        PressesOn pressed(shown);
        clickAt(away);
        ASSERT_TRUE(runEventsUntil([&] { return pressed.count > 0; })) << "the click did not reach the main window";
        runEventsUntil(dialogInFront);
        EXPECT_TRUE(dialogInFront()) << "a click on the main window buried it";
        dialog->close();
        anotherProgram.kill();
        anotherProgram.waitForFinished();
    }
}
