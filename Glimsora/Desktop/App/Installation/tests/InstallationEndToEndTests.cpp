// Installing the camera from the app, as a user does it, in a private user session with its own
// systemd user manager, X desktop and keyring (see with-user-session-desktop): the app started
// from the build's installation folder moves itself into ~/Applications and starts again from
// there, installs the camera daemon as a user service once the camera module is approved (through
// Debian's pkexec and the session's polkit, from a desktop session's PATH; a stand-in for the
// kernel behind modprobe "loads" the module with its device), the service's daemon serves frames
// through its socket, and Uninstall in Settings stops and removes it.

#include "Glimsora/Desktop/App/Installation/tests/InstallationEndToEndFixture.hpp"
#include "Glimsora/Desktop/TestSupport/NotificationServer.hpp"

#include <QImage>

#include <algorithm>
#include <set>

using namespace glimsora;
using namespace glimsora::testing;
namespace fs = std::filesystem;

namespace {

const std::string cameraUnit = "co.durnvexel.glimsora.camera.service";

// What systemctl --user says of the camera's unit, for one property.
std::string unitProperty(const QString& property) {
    return runTool("systemctl", {"--user", "show", "--value", "--property=" + property,
                                 QString::fromStdString(cameraUnit)})
        .trimmed()
        .toStdString();
}

class InstallationEndToEndTest : public InstallationEndToEndFixture {};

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

