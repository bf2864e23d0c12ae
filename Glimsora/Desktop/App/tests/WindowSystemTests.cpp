// On a real X server with a window manager (see with-xvfb): minimising and restoring reach the
// model, a second start hands its sign-in link over, and a login start leaves no main window.

#include "Glimsora/Desktop/Main/GlimsoraApplication.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QApplication>
#include <QProcess>

using namespace glimsora;
using namespace glimsora::testing;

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
        DesktopModelFixture::TearDown();
    }

    GlimsoraApplication& desktop(GlimsoraAppModel& model) {
        desktop_ = std::make_unique<GlimsoraApplication>(model, *manager_, WorkspaceParts{}, GlimsoraApplication::Commands{});
        return *desktop_;
    }

    static bool anyMainWindowVisible() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName().startsWith("main") && window->isVisible()) return true;
        }
        return false;
    }

    std::unique_ptr<SystemExtensionManager> manager_;
    std::unique_ptr<GlimsoraApplication> desktop_;
};

TEST_F(WindowSystemTests, MinimisingPausesThePreviewAndRestoringResumesIt) {
    PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
    preview.modelFolders = [] { return std::vector<std::filesystem::path>{}; };
    GlimsoraAppModel& model = signedInModel(preview);
    GlimsoraApplication& app = desktop(model);
    app.launch({});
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
    GlimsoraApplication& app = desktop(model);
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, &GlimsoraApplication::handleArguments);
    app.launch({});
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

TEST_F(WindowSystemTests, ALoginStartLeavesNoMainWindow) {
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    GlimsoraApplication& app = desktop(model);
    app.launch(LaunchOptions::parse({"--login-item"}));
    EXPECT_TRUE(runEventsUntil([&] { return app.mainWindow() == nullptr; }));
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(anyMainWindowVisible());

    // A later start without links brings the window back.
    app.handleArguments({});
    EXPECT_TRUE(anyMainWindowVisible());
}
