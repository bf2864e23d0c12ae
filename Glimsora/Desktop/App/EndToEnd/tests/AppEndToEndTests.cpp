// The real `glimsora` program on an X desktop with a tray (see with-x-desktop-and-keyring),
// against a local back end: a user signs in through the browser, opens Settings, picks a look in
// the tray window and quits from it.

#include "Glimsora/AppModel/tests/AppModelTestSupport.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/TestSupport/XTray.hpp"
#include "tools/LocalBackend/UpdateRoutes.hpp"

#include <QTest>

#include <fstream>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class AppEndToEndTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through with-x-desktop-and-keyring";
        applyBrandAppearance(*qApp);
        for (const char* folder : {"bin", "config/glimsora", "container", "data"}) {
            std::filesystem::create_directories(root_ / folder);
        }
        // The browser: it only notes the page it was asked to open.
        const auto browser = root_ / "bin/xdg-open";
        std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << (root_ / "opened").string() << "'\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        std::ofstream(root_ / "config/glimsora/local-backend.json")
            << nlohmann::json{{"backendBaseUrl", backend_.baseURL()}, {"webApiKey", "local-web-api-key"}}.dump();
        // No preview: this run is about the windows, not the retouching.
        std::ofstream(root_ / "config/glimsora/user-defaults.json") << R"({"preview.enabled": false})";

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("PATH", QString::fromStdString((root_ / "bin").string()) + ":" + environment_.value("PATH"));
        environment_.insert("XDG_CONFIG_HOME", QString::fromStdString((root_ / "config").string()));
        environment_.insert("XDG_DATA_HOME", QString::fromStdString((root_ / "data").string()));
        environment_.insert("GLIMSORA_CONTAINER", QString::fromStdString((root_ / "container").string()));
        environment_.insert(capture::syntheticCamerasVariable, "pattern:640x480@30");
        setenv("GLIMSORA_CONTAINER", (root_ / "container").c_str(), 1);
    }
    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(10000);
        }
        unsetenv("GLIMSORA_CONTAINER");
        CloudFixture::TearDown();
    }

    void startApp() {
        app_.setProcessEnvironment(environment_);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(QStringLiteral(GLIMSORA_APP_PROGRAM), {});
        ASSERT_TRUE(app_.waitForStarted(10000));
    }

    // The last page the app sent the browser to.
    std::optional<std::string> openedPage() const {
        std::ifstream opened(root_ / "opened");
        std::optional<std::string> last;
        for (std::string page; std::getline(opened, page);) last = page;
        return last;
    }

    QProcessEnvironment environment_;
    QProcess app_;
};

TEST_F(AppEndToEndTest, SignInPickALookInTheTrayWindowAndQuit) {
    startApp();
    std::optional<XWindow> mainWindow;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        mainWindow = glimsoraWindowWhere([](const QRect& window) { return window.width() >= 1000; });
        return mainWindow && trayIcon();
    }, 30000)) << "the main window and the tray icon appear";

    // Once the sign-in page shows (after the app looked for a stored sign-in) the user tabs to a
    // provider's button and presses it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pressKeys(*mainWindow, {"Tab", "space"});
        return QTest::qWaitFor([&] { return openedPage().has_value(); }, 1500);
    }, 30000)) << "the browser was never opened";
    QTest::qWait(500); // a second press's page, if one was made, is the one that counts

    // The browser follows the login page to the app's link and hands it to a second start.
    const foundation::URL link = followLoginPage(*foundation::URL::parse(*openedPage()));
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(QStringLiteral(GLIMSORA_APP_PROGRAM), {QString::fromStdString(link.absoluteString())});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    // Signed in and loaded: the app read the account's copy (it has none yet) and wrote the
    // settings file.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !backend_.requests(documentPath).empty() && SettingsStore().read().exists;
    }, 30000));

    // The menu's shortcut opens Settings.
    pressKeys(*mainWindow, {"ctrl+comma"});
    EXPECT_TRUE(QTest::qWaitFor([] {
        return !runTool("xdotool", {"search", "--onlyvisible", "--name", "^Glimsora Settings$"}).trimmed().isEmpty();
    }, 10000)) << "Ctrl+, opens the Settings window";

    const std::optional<TrayPlaces> tray = openTrayWindow();
    ASSERT_TRUE(tray) << "a click on the icon opens the tray window";
    EXPECT_LE(std::abs(tray->window.top() - tray->icon.bottom()), 10) << "the window opens under the icon";
    const QPoint trayWindowCorner = tray->window.topLeft();

    const std::size_t pushes = backend_.requests(commitPath).size();
    clickAt(trayWindowCorner +
            trayRowCentre([](const MenuBarContentView& content) { return content.lookRows()[3]; }));
    clickAt(trayWindowCorner +
            trayRowCentre([](const MenuBarContentView& content) { return content.sharpenRows()[3]; }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const VcamControlSettings saved = SettingsStore().read().settings;
        return saved.lookPreset == LookPresetId::studio && saved.filter.quality == QualityPresetId::crisp;
    }, 20000)) << "Studio and Strong are saved";
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend_.requests(commitPath).size() > pushes; }, 20000))
        << "and pushed to the account";

    clickAt(trayWindowCorner +
            trayRowCentre([](const MenuBarContentView& content) { return content.actionRows()[3]; }));
    ASSERT_TRUE(app_.waitForFinished(20000)) << "Quit Glimsora ends the app";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
}

// The updater's answer reaches the user: "Check for updates" in the tray opens the update window.
class AppUpdateCheckMends : public AppEndToEndTest {};

TEST_F(AppUpdateCheckMends, CheckForUpdatesInTheTrayShowsTheAnswer) {
    backend_.routes<localbackend::UpdateRoutes>().setFeed(
        {{"version", "99.0"}, {"downloadPage", "https://glimsora.app/download"}, {"notes", "Everything new."}});
    startApp();
    const std::optional<TrayPlaces> tray = openTrayWindow();
    ASSERT_TRUE(tray) << "a click on the icon opens the tray window";

    clickAt(tray->window.topLeft() +
            trayRowCentre([](const MenuBarContentView& content) { return content.actionRows()[2]; }));
    EXPECT_TRUE(QTest::qWaitFor([] {
        return !runTool("xdotool", {"search", "--onlyvisible", "--name", "^Software Update"}).trimmed().isEmpty();
    }, 30000)) << "the update window shows the newer release";
    EXPECT_FALSE(backend_.requests("/updates/feed.json").empty());
}

} // namespace
