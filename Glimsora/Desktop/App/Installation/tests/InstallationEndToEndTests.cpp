// Installing the camera from the app, as a user does it, in a private user session with its own
// systemd user manager, X desktop and keyring (see with-user-session-desktop): the app started
// from the build's installation folder moves itself into ~/Applications and starts again from
// there, installs the camera daemon as a user service once the camera module is approved (through
// Debian's pkexec and the session's polkit, from a desktop session's PATH; a stand-in for the
// kernel behind modprobe "loads" the module with its device), the service's daemon serves frames
// through its socket, and Uninstall in Settings stops and removes it.

#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/Shell/MainWindow.hpp"
#include "Glimsora/Desktop/TestSupport/DunstServer.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/TestSupport/NotificationServer.hpp"
#include "Glimsora/Desktop/TestSupport/XTray.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>

using namespace glimsora;
using namespace glimsora::testing;
namespace fs = std::filesystem;

namespace {

const std::string cameraUnit = "co.durnvexel.glimsora.camera.service";

// The process of this test's session running `program`, if one does. Tests run side by side,
// each in a session of its own (its own mount namespace) with the same home folder, so another
// test's app runs from the same path: only a process that sees the files as this test does is ours.
std::optional<pid_t> processRunning(const fs::path& program) {
    std::error_code error;
    const fs::path ownFiles = fs::read_symlink("/proc/self/ns/mnt", error);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (fs::read_symlink(entry.path() / "exe", error) == program &&
            fs::read_symlink(entry.path() / "ns/mnt", error) == ownFiles) {
            return std::stoi(entry.path().filename());
        }
    }
    return std::nullopt;
}

// What systemctl --user says of the camera's unit, for one property.
std::string unitProperty(const QString& property) {
    return runTool("systemctl", {"--user", "show", "--value", "--property=" + property,
                                 QString::fromStdString(cameraUnit)})
        .trimmed()
        .toStdString();
}

class InstallationEndToEndTest : public ModelBindingFixture {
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

        const fs::path bin = home_ / "test-programs";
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
    static fs::path moduleLoads() { return std::getenv("GLIMSORA_TEST_MODULE_LOADS"); }
    fs::path appLog() const { return home_ / "glimsora.log"; }
    // Which notification the app says it shows: the server's bus name and its number there.
    std::string keptNotification() const {
        std::ifstream file(keptNotification_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    fs::path installedProgram() const { return home_ / "Applications/Glimsora/bin/glimsora"; }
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
        fs::create_directories(home_ / "Applications");
        fs::copy(GLIMSORA_INSTALLATION, home_ / "Applications/Glimsora", fs::copy_options::recursive);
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

    fs::path home_;
    fs::path keptNotification_;
    QProcess app_;
};

// The saturated colours along row `y` of `picture`: the bars move sideways, so each of their
// colours is somewhere along a row.
std::set<QRgb> coloursAlongRow(const QImage& picture, int y) {
    std::set<QRgb> colours;
    const auto level = [](int value) { return value > 200 ? 255 : value < 60 ? 0 : -1; };
    for (int x = 0; x < picture.width(); ++x) {
        const QColor pixel = picture.pixelColor(x, y);
        if (level(pixel.red()) >= 0 && level(pixel.green()) >= 0 && level(pixel.blue()) >= 0) {
            colours.insert(qRgb(level(pixel.red()), level(pixel.green()), level(pixel.blue())));
        }
    }
    return colours;
}

} // namespace

TEST_F(InstallationEndToEndTest, MoveInstallStreamAndUninstall) {
    const fs::path buildTreeProgram = fs::path(GLIMSORA_INSTALLATION) / "bin/glimsora";
    app_.start(QString::fromStdString(buildTreeProgram.string()), {});
    ASSERT_TRUE(app_.waitForStarted(10000));

    // Outside ~/Applications the notice offers the move; the copy starts again from there.
    ASSERT_TRUE(clickNoticeUntil("Glimsora needs it in ~/Applications", [&] { return app_.state() == QProcess::NotRunning; }))
        << log();
    EXPECT_EQ(app_.exitCode(), 0);
    EXPECT_TRUE(logSays("Copying Glimsora (")) << log();
    std::optional<pid_t> relaunched;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (relaunched = processRunning(installedProgram())).has_value(); }, 60000))
        << "the copy in ~/Applications starts\n" << log();
    EXPECT_EQ(contentSize(home_ / "Applications/Glimsora"), contentSize(GLIMSORA_INSTALLATION));

    // From there the camera installs once its module is approved with the user's password.
    ASSERT_TRUE(clickNoticeUntil("needs your approval", [&] { return fs::file_size(moduleLoads()) > 0; })) << log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000)) << log();
    std::ifstream loads(moduleLoads());
    for (std::string load; std::getline(loads, load);) {
        EXPECT_EQ(load, "0 v4l2loopback exclusive_caps=1 card_label=Glimsora") << "modprobe runs as root";
    }
    EXPECT_EQ(unitProperty("ActiveState"), "active");
    const std::string daemonPid = unitProperty("MainPID");
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + daemonPid + "/exe", error),
              home_ / "Applications/Glimsora/Library/SystemExtensions/co.durnvexel.glimsora.camera.systemextension/glimsora-camera");

    // A consumer reads the camera's frames: the synthetic camera's colour bars, retouched by a
    // daemon that found its models (a daemon without them sends a card instead). The stream starts
    // with the consumer, and on a loaded machine its first frames can be black or the card of a
    // camera not yet heard from: the consumer keeps the last of 90 frames, and reads again until
    // the bars come or three minutes pass.
    const fs::path frame = home_ / "frame.png";
    const std::vector<QRgb> colours = {qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
                                       qRgb(255, 0, 255), qRgb(255, 0, 0),   qRgb(0, 0, 255)};
    std::set<QRgb> bars;
    const bool allBars = QTest::qWaitFor([&] {
        QProcess consumer;
        consumer.start(GLIMSORA_CAMERA_CONSUMER, {"--frames", "90", "--png", QString::fromStdString(frame.string())});
        if (!consumer.waitForFinished(120000) || consumer.exitCode() != 0) {
            ADD_FAILURE() << "the consumer failed: " << consumer.readAllStandardError().toStdString();
            return true;
        }
        const QImage picture(QString::fromStdString(frame.string()));
        EXPECT_EQ(picture.size(), QSize(640, 360));
        bars = coloursAlongRow(picture, 20);
        return std::all_of(colours.begin(), colours.end(), [&](QRgb colour) { return bars.contains(colour); });
    }, 180000);
    for (const QRgb colour : colours) {
        EXPECT_TRUE(bars.contains(colour)) << QColor(colour).name().toStdString() << " is missing from the frame";
    }
    EXPECT_TRUE(allBars);

    // Uninstall in Settings stops the daemon and removes its unit.
    ASSERT_TRUE(pressUntil({"ctrl+comma"}, [] { return settingsWindow().has_value(); })) << "Ctrl+, opens Settings";
    const QPoint uninstall = uninstallCentre();
    ASSERT_TRUE(actUntil([&] {
        if (const auto settings = settingsWindow()) {
            activate(*settings);
            clickAt(settings->onScreen.topLeft() + uninstall);
        }
    }, [&] { return logSays("Requesting deactivation"); })) << log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension was removed."); }, 60000)) << log();
    EXPECT_EQ(unitProperty("LoadState"), "not-found");
    EXPECT_FALSE(fs::exists(home_ / ".config/systemd/user" / cameraUnit));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(std::stoi(daemonPid), 0) != 0; }, 20000)) << "the daemon ends";

    EXPECT_TRUE(pressUntil({"ctrl+q"}, [&] { return !processRunning(installedProgram()); })) << "Quit ends the app";
}

// Started at login after a restart (which unloaded the module), only the tray shows: it says that
// the camera needs approval, a notification says so too, and the tray's "Install or repair camera"
// opens the password dialog; one password brings the camera back.
TEST_F(InstallationEndToEndTest, ALoginStartAfterARestartAsksInTheTrayForOnePassword) {
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    const std::size_t loadsBefore = moduleLoadCount();
    app_.start(QString::fromStdString(installedProgram().string()), {"--login-item"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Notified: The Glimsora camera needs your approval"); }, 60000))
        << log();
    EXPECT_TRUE(logSays("The Glimsora camera needs your approval to load its kernel module.")) << log();
    EXPECT_FALSE(logSays("Waiting for approval in the system authentication dialog.")) << "no dialog was opened";
    EXPECT_FALSE(mainWindow()) << "a login start shows only the tray";
    QTest::qWait(1000); // the notification's balloon settles
    saveScreen("login-after-restart-notification");

    const std::optional<TrayPlaces> tray = openTrayWindow();
    ASSERT_TRUE(tray) << "a click on the icon opens the tray window";
    QTest::qWait(300);
    saveScreen("login-after-restart-tray-window");
    EXPECT_EQ(moduleLoadCount(), loadsBefore) << "nothing was loaded without the password";
    clickAt(tray->window.topLeft() +
            trayRowCentre([](const MenuBarContentView& content) { return content.actionRows()[1]; }));
    // The login start's log (each start writes it anew).
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000)) << log();
    EXPECT_EQ(moduleLoadCount(), loadsBefore + 1) << "one password";
    EXPECT_EQ(unitProperty("ActiveState"), "active");

    const std::optional<TrayPlaces> again = openTrayWindow();
    ASSERT_TRUE(again);
    QTest::qWait(300);
    saveScreen("login-after-restart-approved");
}

// On a desktop without a tray (GNOME as installed) a login start after a restart tells the user
// through the desktop's notification service, once, and brings the main window up from the task
// bar with its notice; opening the window again tells nothing more. The notification's "Approve"
// opens the password dialog at once: here none can open, since no polkit agent runs, and the
// notice says what works instead. Its "Try again" with the password brings the camera back.
TEST_F(InstallationEndToEndTest, ALoginStartWithoutATrayNotifiesOnceAndShowsTheNotice) {
    NotificationServer server;
    ASSERT_TRUE(server.start({"actions", "body"})) << "a notification server on the session bus";
    ASSERT_NO_FATAL_FAILURE(removeTheTray());
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    const std::size_t loadsBefore = moduleLoadCount();

    app_.start(QString::fromStdString(installedProgram().string()), {"--login-item"});
    ASSERT_TRUE(runEventsUntil([&] { return !server.notifications().empty(); }, std::chrono::seconds(60))) << log();
    const NotificationServer::Notification shown = server.notifications().front();
    EXPECT_EQ(shown.title, "The Glimsora camera needs your approval");
    EXPECT_EQ(shown.actions, (QStringList{"default", "", "action", "Approve"}));
    EXPECT_EQ(shown.hints.value("desktop-entry").toString(), "glimsora");
    EXPECT_EQ(shown.icon, "glimsora");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto window = mainWindow();
        return window && isViewable(*window);
    }, 60000)) << "the main window comes up, not minimised\n" << log();
    EXPECT_FALSE(logSays("Waiting for approval in the system authentication dialog.")) << "no dialog by itself";
    QTest::qWait(1000); // the window settles
    saveScreen("login-without-tray");

    // Closed and opened again by a second start, the window checks the camera again: the need it
    // finds is the one the user was told of.
    const std::size_t checksBefore = timesLogged("The Glimsora camera still waits for your approval.");
    ASSERT_TRUE(pressUntil({"alt+F4"}, [&] {
        const auto window = mainWindow();
        return !window || !isViewable(*window);
    })) << "the window manager closes the main window";
    QProcess second;
    second.setProcessEnvironment(app_.processEnvironment());
    second.start(QString::fromStdString(installedProgram().string()), {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "a second start hands over to the running Glimsora";
    ASSERT_TRUE(QTest::qWaitFor([&] { return timesLogged("The Glimsora camera still waits for your approval.") > checksBefore; },
                                60000))
        << log();
    QTest::qWait(500); // what the check might still send reaches the server
    EXPECT_EQ(server.notifications().size(), 1u) << "one notification for the one need";

    // A click on the notification (as on its Approve) asks for the password at once; with no polkit
    // agent the notice says so, with the command that works from a terminal. The notification has
    // done its part.
    answerApprovals("ask");
    server.invokeAction(1, "default");
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("your desktop's password agent (the polkit authentication agent) is "
                                                     "not running. Load the camera's module from a terminal instead, "
                                                     "with \"pkexec /usr/sbin/modprobe v4l2loopback exclusive_caps=1 "
                                                     "card_label=Glimsora\""); },
                                60000))
        << log();
    EXPECT_TRUE(runEventsUntil([&] { return server.closed() == std::vector<uint>{1}; }, std::chrono::seconds(10)));
    QTest::qWait(500);
    saveScreen("login-without-tray-no-agent");

    // Try again, with the password.
    answerApprovals("yes");
    ASSERT_TRUE(clickNoticeUntil("password agent", [&] { return logSays("Glimsora camera extension is active."); }))
        << log();
    EXPECT_EQ(moduleLoadCount(), loadsBefore + 1) << "one password";
    EXPECT_EQ(server.notifications().size(), 1u);
    QTest::qWait(500);
    saveScreen("login-without-tray-approved");
}

// However Glimsora quits, the notification of the need it told goes with it: the desktop's
// notification server (Debian's dunst) shows nothing of it afterwards.
TEST_F(InstallationEndToEndTest, TheApprovalNotificationGoesWhenGlimsoraQuits) {
    DunstServer notifications;
    ASSERT_TRUE(notifications.start()) << "dunst serves the session bus";
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    const auto ended = [&] { return app_.state() == QProcess::NotRunning; };
    struct Way {
        const char* name;
        QStringList arguments;
        std::function<void()> quit;
    };
    const Way ways[] = {
        {"Ctrl+Q in the main window", {}, [&] { EXPECT_TRUE(pressUntil({"ctrl+q"}, ended)); }},
        {"Quit in the tray window", {"--login-item"}, [&] {
             const QPoint quit = trayRowCentre([](const MenuBarContentView& content) { return content.actionRows().back(); });
             EXPECT_TRUE(actUntil([&] {
                 if (const std::optional<TrayPlaces> tray = openTrayWindow()) clickAt(tray->window.topLeft() + quit);
             }, ended));
         }},
        {"SIGTERM as the session ends", {"--login-item"}, [&] { app_.terminate(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(startUntilNotified(way.arguments));
        ASSERT_EQ(DunstServer::displayed(), 1);
        way.quit();
        ASSERT_TRUE(QTest::qWaitFor(ended, 30000)) << log();
        EXPECT_EQ(DunstServer::displayed(), 0) << "the notification outlived Glimsora";
    }
}

// A notification left by a Glimsora that was killed (no quit took it off) is the next start's:
// while the camera still needs approval, the next start shows its notification in the same place,
// one on the screen, whose click opens the password dialog; once it no longer does, the start
// takes it off.
TEST_F(InstallationEndToEndTest, ANotificationLeftByAKilledGlimsoraIsTheNextStartsToReplaceOrTakeOff) {
    DunstServer notifications;
    ASSERT_TRUE(notifications.start()) << "dunst serves the session bus";
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    const auto notifyAndDie = [&] {
        ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
        app_.kill();
        ASSERT_TRUE(app_.waitForFinished(10000));
        ASSERT_EQ(DunstServer::displayed(), 1) << "nothing took it off";
    };

    ASSERT_NO_FATAL_FAILURE(notifyAndDie());
    const std::string leftBehind = keptNotification();
    ASSERT_FALSE(leftBehind.empty()) << "the killed run kept no notification";
    const std::size_t loadsBefore = moduleLoadCount();
    ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
    QTest::qWait(1000); // what the start might still send reaches the server
    EXPECT_EQ(DunstServer::displayed(), 1) << "one notification for the one need";
    EXPECT_EQ(keptNotification(), leftBehind) << "the notification was not shown again in place";
    DunstServer::invokeTopmost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000))
        << "the click opened no password dialog\n" << log();
    EXPECT_EQ(moduleLoadCount(), loadsBefore + 1) << "one password";
    EXPECT_TRUE(QTest::qWaitFor([] { return DunstServer::displayed() == 0; }, 10000)) << "its need has ended";

    // Restarted, and the camera approved from a terminal before the next start.
    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(30000));
    ASSERT_NO_FATAL_FAILURE(unloadTheModule());
    ASSERT_NO_FATAL_FAILURE(notifyAndDie());
    ASSERT_NO_FATAL_FAILURE(loadTheModule());
    app_.start(QString::fromStdString(installedProgram().string()), {"--login-item"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000)) << log();
    EXPECT_TRUE(QTest::qWaitFor([] { return DunstServer::displayed() == 0; }, 10000))
        << "the notification of a need long over stayed";
}
