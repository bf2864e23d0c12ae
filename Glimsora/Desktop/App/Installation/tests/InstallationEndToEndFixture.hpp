#pragma once

// The installed app in a private user session with its own systemd user manager, X desktop and
// keyring (see with-user-session-desktop), as the installation's end-to-end tests drive it.

#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/Shell/MainWindow.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/TestSupport/XTray.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"

#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <csignal>
#include <fstream>

namespace glimsora::testing {

// The process of this test's session running `program`, if one does. Tests run side by side,
// each in a session of its own (its own mount namespace) with the same home folder, so another
// test's app runs from the same path: only a process that sees the files as this test does is ours.
inline std::optional<pid_t> processRunning(const std::filesystem::path& program) {
    std::error_code error;
    const std::filesystem::path ownFiles = std::filesystem::read_symlink("/proc/self/ns/mnt", error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == program &&
            std::filesystem::read_symlink(entry.path() / "ns/mnt", error) == ownFiles) {
            return std::stoi(entry.path().filename());
        }
    }
    return std::nullopt;
}

class InstallationEndToEndFixture : public ModelBindingFixture {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("GLIMSORA_TEST_NO_USER_SESSION")) {
            GTEST_SKIP() << "no private user session: " << reason;
        }
        if (const char* reason = std::getenv("GLIMSORA_TEST_NO_AUTHORITY")) {
            GTEST_SKIP() << "no polkit authority: " << reason;
        }
        // The session's folders, before the fixture points this process at folders of its own.
        home_ = std::getenv("GLIMSORA_TEST_HOME");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        keptNotification_ = environment.value("XDG_RUNTIME_DIR").toStdString() + "/glimsora/approval-notification";
        ModelBindingFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through with-user-session-desktop";
        applyBrandAppearance(*qApp);

        const std::filesystem::path bin = home_ / "test-programs";
        foundation::writeFileAtomically(bin / "xdg-open", "#!/bin/sh\n", {.fileMode = 0755});
        foundation::writeFileAtomically(
            home_ / ".config/glimsora/local-backend.json",
            nlohmann::json{{"backendBaseUrl", backend_.baseURL()}, {"webApiKey", "local-web-api-key"}}.dump());
        // No preview: this run is about the camera daemon.
        foundation::writeFileAtomically(home_ / ".config/glimsora/user-defaults.json", R"({"preview.enabled": false})");
        // Signed in as an earlier run left it, through the keyring that the app shares.
        storeSignedInSession();

        // The PATH a desktop session gets, without the folders of root's programs.
        environment.insert("PATH", QString::fromStdString(bin.string()) + ":/usr/local/bin:/usr/bin:/bin:/usr/games");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "GLIMSORA_CONTAINER"}) environment.remove(name);
        environment.insert("HOME", QString::fromStdString(home_.string()));
        environment.insert(capture::syntheticCamerasVariable, "pattern:640x360@30");
        app_.setProcessEnvironment(environment);
        // The installed daemon reads real cameras only; this session's manager hands it the
        // made-up one.
        runTool("systemctl", {"--user", "set-environment", QString(capture::syntheticCamerasVariable) + "=pattern:640x360@30"});
        // The app started again from ~/Applications writes here too.
        app_.setStandardErrorFile(QString::fromStdString(appLog().string()));
    }
    void TearDown() override {
        if (const auto relaunched = processRunning(installedProgram())) ::kill(*relaunched, SIGKILL);
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(10000);
        }
        ModelBindingFixture::TearDown();
    }

    // What modprobe was asked, as whom (tests/with-private-user-session).
    static std::filesystem::path moduleLoads() { return std::getenv("GLIMSORA_TEST_MODULE_LOADS"); }
    std::filesystem::path appLog() const { return home_ / "glimsora.log"; }
    // Which notification the app says it shows, as its record reads.
    std::string keptNotification() const {
        std::ifstream file(keptNotification_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::filesystem::path installedProgram() const { return home_ / "Applications/Glimsora/bin/glimsora"; }
    std::string log() const {
        std::ifstream file(appLog());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    bool logSays(const std::string& text) const { return log().find(text) != std::string::npos; }

    static std::optional<XWindow> mainWindow() {
        return glimsoraWindowWhere([](const QRect& window) { return window.width() >= 1000; });
    }

    // Where the inspector's notice lies in a main window of `size`: the same window laid out
    // here, off screen, for an app outside ~/Applications.
    QPoint noticeCentre(const QSize& size) {
        GlimsoraAppModel& model = signedInModel();
        MainWindow window({});
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.setCentralWidget(new ContentView(model, extensionManager("home/Downloads/Glimsora"), desktopWorkspaceParts()));
        window.resize(size);
        window.show();
        NoticeBanner* banner = nullptr;
        EXPECT_TRUE(runEventsUntil([&] {
            banner = window.findChild<NoticeBanner*>();
            return banner && banner->isVisible();
        }, std::chrono::seconds(20)));
        return banner ? banner->mapTo(&window, banner->rect().center()) : QPoint();
    }

    // Where Settings' "Uninstall" lies in its window: the same window laid out here, off screen,
    // for a signed-in user.
    QPoint uninstallCentre() {
        SettingsWindow window(signedInModel(), extensionManager());
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        // Laid out once its scrolled content has taken its full height.
        const QScrollArea* scrolled = window.findChild<QScrollArea*>();
        EXPECT_TRUE(scrolled && runEventsUntil([&] {
            return scrolled->widget()->height() >= scrolled->widget()->minimumSizeHint().height();
        }, std::chrono::seconds(10)));
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == "Uninstall") return button->mapTo(&window, button->rect().center());
        }
        ADD_FAILURE() << "Settings has no Uninstall button";
        return {};
    }

    // Does what a user does until `done` holds: the windows of a loaded machine may take a while
    // to show, to take their place on the screen, or to answer, so each try looks at them anew.
    static bool actUntil(const std::function<void()>& act, const std::function<bool()>& done) {
        return QTest::qWaitFor([&] {
            act();
            return QTest::qWaitFor(done, 3000);
        }, 90000);
    }

    // Once the app has logged `state`, clicks the notice of its main window until `done` holds.
    bool clickNoticeUntil(const std::string& state, const std::function<bool()>& done) {
        if (!QTest::qWaitFor([&] { return logSays(state); }, 60000)) return false;
        std::optional<QSize> laidOut;
        QPoint notice;
        return actUntil([&] {
            const auto window = mainWindow();
            if (!window) return;
            if (laidOut != window->onScreen.size()) {
                laidOut = window->onScreen.size();
                notice = noticeCentre(*laidOut);
            }
            clickAt(window->onScreen.topLeft() + notice);
        }, done);
    }

    // Gives the main window `keys` until `done` holds.
    static bool pressUntil(const QStringList& keys, const std::function<bool()>& done) {
        return actUntil([&] {
            if (const auto window = mainWindow()) pressKeys(*window, keys);
        }, done);
    }

    static std::optional<XWindow> settingsWindow() {
        return glimsoraWindowWhere([](const QRect&) { return true; }, "Glimsora Settings");
    }

    // With GLIMSORA_TEST_SCREENSHOTS set, saves the whole screen there as `name`.png, for a person to
    // look at.
    static void saveScreen(const QString& name) {
        const char* folder = std::getenv("GLIMSORA_TEST_SCREENSHOTS");
        if (folder == nullptr) return;
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(folder) + "/" + name + ".png");
    }
    // As an earlier run left it: Glimsora in ~/Applications, its camera approved and installed;
    // then a restart, which unloads the module (the enabled unit's daemon runs again at login).
    void installedBeforeARestart() {
        std::filesystem::create_directories(home_ / "Applications");
        std::filesystem::copy(GLIMSORA_INSTALLATION, home_ / "Applications/Glimsora", std::filesystem::copy_options::recursive);
        ASSERT_NO_FATAL_FAILURE(loadTheModule());
        app_.start(QString::fromStdString(installedProgram().string()), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000)) << log();
        app_.terminate();
        ASSERT_TRUE(app_.waitForFinished(30000));
        ASSERT_NO_FATAL_FAILURE(unloadTheModule());
    }
    // The camera's module loaded or unloaded with the user's password, as from a terminal.
    static void loadTheModule() {
        ASSERT_EQ(foundation::runProcess("pkexec", {"/usr/sbin/modprobe", "v4l2loopback", "exclusive_caps=1",
                                                    "card_label=Glimsora"})->exitStatus, 0);
    }
    static void unloadTheModule() {
        ASSERT_EQ(foundation::runProcess("pkexec", {"/usr/sbin/modprobe", "-r", "v4l2loopback"})->exitStatus, 0);
    }
    // Starts the installed Glimsora with `arguments` and waits until it has notified the desktop
    // that the camera needs approval.
    void startUntilNotified(const QStringList& arguments) {
        app_.start(QString::fromStdString(installedProgram().string()), arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Notified: The Glimsora camera needs your approval"); }, 60000))
            << log();
    }
    // The desktop without a tray (GNOME as installed): the test desktop's tray host ends.
    static void removeTheTray() {
        const auto tray = processRunning("/usr/bin/trayer");
        ASSERT_TRUE(tray) << "with-x-desktop runs trayer";
        ASSERT_EQ(::kill(*tray, SIGTERM), 0);
        ASSERT_TRUE(QTest::qWaitFor([] { return !runTool("xwininfo", {"-root", "-tree"}).contains("\"trayer\""); },
                                    20000));
    }
    // What the polkit rule of the private session answers pkexec: "yes", as the user's password
    // would, or "ask", which leaves it to Debian's policy and the desktop's agent.
    static void answerApprovals(const std::string& answer) {
        std::ofstream(std::getenv("GLIMSORA_TEST_POLKIT_ANSWER")) << answer << "\n";
    }
    static bool isViewable(const XWindow& window) {
        return runTool("xwininfo", {"-id", window.id}).contains("Map State: IsViewable");
    }
    std::size_t timesLogged(const std::string& text) const {
        const std::string written = log();
        std::size_t count = 0;
        for (auto at = written.find(text); at != std::string::npos; at = written.find(text, at + 1)) ++count;
        return count;
    }
    std::size_t moduleLoadCount() const {
        std::ifstream loads(moduleLoads());
        std::size_t count = 0;
        for (std::string load; std::getline(loads, load);) count += load.starts_with("0 v4l2loopback ");
        return count;
    }

    std::filesystem::path home_;
    std::filesystem::path keptNotification_;
    QProcess app_;
};

} // namespace glimsora::testing
