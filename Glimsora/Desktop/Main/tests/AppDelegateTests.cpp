// The application's delegate as later starts and the keyboard reach it: a loop of starts, and Ctrl+Q
// in each window.

#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"

#include <QEvent>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Counts a window's raises: QWidget::raise() tells the window with a ZOrderChange event.
class RaiseCounter : public QObject {
public:
    // The filter is installed for the counter's whole life; Qt drops it from the window when the
    // counter is destroyed.
    explicit RaiseCounter(QWidget& window) { window.installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// The delegate over a model whose preview loads no face models, with its main window open.
class AppDelegateFixture : public DesktopModelFixture {
protected:
    GlimsoraAppDelegate& launchedDelegate() {
        PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
        // The preview engine is given an empty list of model folders.
        preview.modelFolders = [] { return std::vector<std::filesystem::path>{}; };
        GlimsoraAppModel& model = modelWithPreview(preview);
        manager_ = std::make_unique<SystemExtensionManager>(SystemExtensionManager::Dependencies::standard());
        delegate_ = std::make_unique<GlimsoraAppDelegate>(model, *manager_, WorkspaceParts{},
                                                          GlimsoraAppDelegate::Commands{});
        // The launch gets no arguments and trayShown set to true.
        delegate_->launch({}, /*trayShown=*/true);
        // The wait is up to 10 s for the main window to be exposed before tests touch it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(delegate_->mainWindow(), 10000));
        return *delegate_;
    }
    void TearDown() override {
        delegate_.reset();
        manager_.reset();
        DesktopModelFixture::TearDown();
    }

    std::unique_ptr<SystemExtensionManager> manager_;
    std::unique_ptr<GlimsoraAppDelegate> delegate_;
};

using HandOverPeerFault = AppDelegateFixture;

TEST_F(HandOverPeerFault, StartsInALoopRaiseTheMainWindowOnceAndOnceMoreAfterThem) {
    GlimsoraAppDelegate& app = launchedDelegate();
    ASSERT_NE(app.mainWindow(), nullptr);
    const RaiseCounter raises(*app.mainWindow());
    // A thousand starts arrive in one event-loop turn with no chance to process events between
    // them.
    for (int start = 0; start < 1000; ++start) app.handleArguments({});
    // Only the first start raises the window at once; the rest must be coalesced, not each raised.
    EXPECT_EQ(raises.count(), 1);
    // The coalesced burst must still produce exactly one later raise within 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return raises.count() == 2; }, 5000)) << "the loop's last start was dropped";
    QTest::qWait(1500);
    // After a further 1.5 s of quiet, no third raise may appear.
    EXPECT_EQ(raises.count(), 2);
}

using QuitShortcutAppFaults = AppDelegateFixture;

// Runs the application's event loop, `press` on its first turn: true when that ended the loop as
// the Quit command does.
bool quitsTheApp(const std::function<void()>& press) {
    QTimer notQuit;
    notQuit.setSingleShot(true);
    // The watchdog ends the loop with code 1 after 10 s, so a press that fails to quit cannot hang
    // the test; exec returns 0 only when the quit path ended it.
    QObject::connect(&notQuit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    notQuit.start(10000);
    // The press is queued for the loop's first turn, so exec is already running when the key
    // arrives.
    QTimer::singleShot(0, press);
    return QCoreApplication::exec() == 0;
}

TEST_F(QuitShortcutAppFaults, CtrlQQuitsFromEveryWindowOfTheApp) {
    GlimsoraAppDelegate& app = launchedDelegate();
    SettingsWindow settings(model(), *manager_);
    UpdateWindow updates;
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const std::vector<Case> cases{
        {"the main window, through its menu's command", [&] {
             app.showMainWindow();
             return static_cast<QWidget*>(app.mainWindow());
         }},
        {"the Settings window", [&] {
             settings.present();
             return static_cast<QWidget*>(&settings);
         }},
        {"the update window", [&] {
             updates.show();
             return static_cast<QWidget*>(&updates);
         }},
        {"the Settings window, the main window closed", [&] {
             app.showMainWindow();
             // Closing the main window first checks that Ctrl+Q still quits from Settings when no
             // main window is open.
             app.mainWindow()->close();
             settings.present();
             return static_cast<QWidget*>(&settings);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget* window = test.open();
        window->activateWindow();
        // Each case requires its window to be active, so the key click goes to that window's
        // shortcuts.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
        EXPECT_TRUE(quitsTheApp([window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }));
    }
}

TEST_F(QuitShortcutAppFaults, AMenuDoesNotListIt) {
    launchedDelegate();
    QMenu menu;
    menu.addAction(QStringLiteral("Open Glimsora"));
    // The menu holds one item and is popped up at (10, 10); it must still list only that action
    // after it is shown.
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 10000));
    EXPECT_EQ(menu.actions().size(), 1);
}

} // namespace
