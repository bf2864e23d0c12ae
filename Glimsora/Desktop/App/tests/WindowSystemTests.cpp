// On a real X server with a window manager and, when a test starts one, a tray (see with-xvfb):
// minimising and restoring reach the model, a second start hands its sign-in link over, the tray
// icon moves into a tray that appears later, and a login start leaves the tray icon or, without a
// tray, the minimised main window.

#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Glimsora/Desktop/TestSupport/WindowProperties.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// A system tray host (trayer, as with-x-desktop runs it) along the top right of the screen,
// running from construction until destruction.
class TrayHost {
public:
    static constexpr int width = 120;
    static constexpr int height = 24;

    TrayHost() {
        process_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                  QString::number(width), "--height", QString::number(height), "--SetDockType",
                                  "true", "--SetPartialStrut", "true", "--transparent", "false"});
    }
    ~TrayHost() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    bool started() { return process_.waitForStarted(10000); }

    // Where the tray lays out its icons on the screen.
    static QRect area() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return {screen.right() + 1 - width, screen.top(), width, height};
    }

private:
    QProcess process_;
};

// The window manager's state of a top-level window: "Normal", "Iconic" or empty while unmanaged.
QString managedState(const QWidget& window) {
    const QString property = windowProperty(window.winId(), "WM_STATE");
    const qsizetype at = property.indexOf("window state: ");
    return at < 0 ? QString() : property.mid(at + 14).section('\n', 0, 0).trimmed();
}

} // namespace

class WindowSystemTests : public DesktopModelFixture {
protected:
    void SetUp() override {
        DesktopModelFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QApplication::platformName(), "xcb") << "run through with-xvfb";
        manager_ = std::make_unique<SystemExtensionManager>(SystemExtensionManager::Dependencies::standard());
    }
    void TearDown() override {
        desktop_.reset();
        tray_.reset();
        DesktopModelFixture::TearDown();
    }

    GlimsoraAppDelegate& desktop(GlimsoraAppModel& model) {
        desktop_ = std::make_unique<GlimsoraAppDelegate>(model, *manager_, WorkspaceParts{}, GlimsoraAppDelegate::Commands{});
        return *desktop_;
    }

    static bool anyMainWindowVisible() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName().startsWith("main") && window->isVisible()) return true;
        }
        return false;
    }

    // Starts a tray host and waits until Qt sees it.
    void startTray() {
        tray_ = std::make_unique<TrayHost>();
        ASSERT_TRUE(tray_->started()) << "trayer is missing (scripts/setup installs it)";
        ASSERT_TRUE(runEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    }
    void stopTray() { tray_.reset(); }

    std::unique_ptr<SystemExtensionManager> manager_;
    std::unique_ptr<GlimsoraAppDelegate> desktop_;
    std::unique_ptr<TrayHost> tray_;
};

TEST_F(WindowSystemTests, MinimisingPausesThePreviewAndRestoringResumesIt) {
    PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
    preview.modelFolders = [] { return std::vector<std::filesystem::path>{}; };
    GlimsoraAppModel& model = signedInModel(preview);
    GlimsoraAppDelegate& app = desktop(model);
    app.launch({}, /*trayShown=*/false);
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    ASSERT_TRUE(runEventsUntil([&] { return model.previewPauseReason() != PreviewPauseReason::windowHidden; }));

    window->showMinimized();
    ASSERT_TRUE(runEventsUntil([&] { return model.previewPauseReason() == PreviewPauseReason::windowHidden; },
                               std::chrono::seconds(20)));
    window->showNormal();
    window->activateWindow();
    EXPECT_TRUE(runEventsUntil([&] { return model.previewPauseReason() != PreviewPauseReason::windowHidden; },
                               std::chrono::seconds(20)));

    // Closing pauses too; opening again builds a new window over the same model.
    window->close();
    ASSERT_TRUE(runEventsUntil([&] { return model.previewPauseReason() == PreviewPauseReason::windowHidden; }));
    EXPECT_TRUE(runEventsUntil([&] { return app.mainWindow() == nullptr; }));
    model.openMainWindow();
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(runEventsUntil([&] { return model.previewPauseReason() != PreviewPauseReason::windowHidden; },
                               std::chrono::seconds(20)));
}

TEST_F(WindowSystemTests, ASecondStartHandsItsSignInLinkToTheRunningApp) {
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    GlimsoraAppDelegate& app = desktop(model);
    SingleInstance instance(SingleInstance::defaultSocketPath());
    ASSERT_EQ(instance.listen(), SingleInstance::Listening::started);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, &GlimsoraAppDelegate::handleArguments);
    app.launch({}, /*trayShown=*/false);
    ASSERT_TRUE(runEventsUntil([&] { return model.authPhase().kind() == AuthPhase::Case::signedOut; }));
    model.beginSignIn(AuthProvider::google);
    const foundation::URL link = followLoginPage(lastOpenedURL());

    QProcess second;
    second.start(QStringLiteral(GLIMSORA_APP_PROGRAM), {QString::fromStdString(link.absoluteString())});
    ASSERT_TRUE(runEventsUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(runEventsUntil([&] { return model.authPhase().kind() == AuthPhase::Case::signedIn; }))
        << model.authMessage();
}

TEST_F(WindowSystemTests, ATrayThatAppearsLaterTakesTheIconAndTakesItAgainAfterARestart) {
    TrayIcon icon;
    ASSERT_FALSE(icon.show()) << "with-xvfb starts no tray";
    for (const char* start : {"first start", "restart"}) {
        SCOPED_TRACE(start);
        ASSERT_NO_FATAL_FAILURE(startTray());
        QRect where;
        EXPECT_TRUE(runEventsUntil([&] {
            where = icon.iconGeometry();
            return where.isValid() && TrayHost::area().contains(where);
        })) << "the icon is at " << where.x() << "," << where.y() << " " << where.width() << "x" << where.height();

        stopTray();
        EXPECT_TRUE(runEventsUntil([&] { return !icon.iconGeometry().isValid(); })) << "the icon left with the tray";
    }
}

TEST_F(WindowSystemTests, ALoginStartWithATrayLeavesOnlyTheTray) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    TrayIcon icon;
    const bool trayShown = icon.show();
    ASSERT_TRUE(trayShown);
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    GlimsoraAppDelegate& app = desktop(model);
    app.launch(LaunchOptions::parse({"--login-item"}), trayShown);
    EXPECT_TRUE(runEventsUntil([&] { return app.mainWindow() == nullptr; }));
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(anyMainWindowVisible());

    // A later start without links brings the window back.
    app.handleArguments({});
    EXPECT_TRUE(anyMainWindowVisible());
}

TEST_F(WindowSystemTests, ALoginStartWithoutATrayKeepsTheMainWindowMinimised) {
    TrayIcon icon;
    const bool trayShown = icon.show();
    ASSERT_FALSE(trayShown) << "with-xvfb starts no tray";
    PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
    preview.modelFolders = [] { return std::vector<std::filesystem::path>{}; };
    GlimsoraAppModel& model = signedInModel(preview);
    GlimsoraAppDelegate& app = desktop(model);
    app.launch(LaunchOptions::parse({"--login-item"}), trayShown);

    // The window manager keeps it iconified (in the task bar), and the preview rests meanwhile.
    const QPointer<MainWindow> shown = app.mainWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(runEventsUntil([&] { return !shown || managedState(*shown) == "Iconic"; }));
    ASSERT_NE(shown, nullptr) << "the login start closed the only way back in";
    QWidget& window = *shown;
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(runEventsUntil([&] { return model.previewPauseReason() == PreviewPauseReason::windowHidden; }));

    // A later start without links restores it in front.
    app.handleArguments({});
    EXPECT_TRUE(runEventsUntil([&] { return managedState(window) == "Normal" && window.isActiveWindow(); }));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(runEventsUntil([&] { return model.previewPauseReason() != PreviewPauseReason::windowHidden; },
                               std::chrono::seconds(20)));
}
