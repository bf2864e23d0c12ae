// The camera approval's notification of the installed app on a real notification server (Debian's
// dunst), in a private user session (see InstallationEndToEndFixture): it goes when Glimsora
// quits, a killed run's is the next start's, and Glimsora closes, replaces and answers for its own
// notification only, on the server and the bus that show it.

#include "Glimsora/Desktop/App/Installation/tests/InstallationEndToEndFixture.hpp"
#include "Glimsora/Desktop/TestSupport/DunstServer.hpp"

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class ApprovalNotificationEndToEndTest : public InstallationEndToEndFixture {
protected:
    // The kept record's fields: the bus's id, the server's unique name, its pid and start time,
    // and the notification's number.
    QStringList keptFields() const { return QString::fromStdString(keptNotification()).trimmed().split(' '); }
};

// A mail program's notification on the bus of `environment`; its number there, 0 when the server
// did not take it.
uint mailProgramNotifies(const QProcessEnvironment& environment) {
    QProcess gdbus;
    gdbus.setProcessEnvironment(environment);
    gdbus.start("gdbus", {"call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                          "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify", "Mail",
                          "0", "", "New mail", "From: Ann", "['default', 'Open']", "{}", "0"});
    gdbus.waitForFinished(20000);
    // "(uint32 1,)"
    return QString::fromUtf8(gdbus.readAllStandardOutput()).section(' ', 1).section(',', 0, 0).toUInt();
}

// A second session bus of the same user, as a second desktop (or the next login) has: the same
// runtime folder, a bus of its own. It ends with the object.
class SecondBus {
public:
    bool start() {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!daemon_.waitForReadyRead(20000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    ~SecondBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    // Connects and leaves until the bus's next connection gets `uniqueName` (":1.<n>"), after
    // `lastGiven`: a new bus gives its connections the names that another gave, in the same order.
    bool skipNamesBefore(const QString& uniqueName, const QString& lastGiven) const {
        const int next = uniqueName.section('.', 1).toInt();
        for (int name = lastGiven.section('.', 1).toInt() + 1; name < next; ++name) {
            runTool("dbus-send", {"--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.Peer.Ping"});
        }
        return lastGiven.section('.', 1).toInt() < next;
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

} // namespace

// However Glimsora quits, the notification of the need it told goes with it: the desktop's
// notification server (Debian's dunst) shows nothing of it afterwards.
TEST_F(ApprovalNotificationEndToEndTest, TheApprovalNotificationGoesWhenGlimsoraQuits) {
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
        ASSERT_EQ(notifications.displayed(), 1);
        way.quit();
        ASSERT_TRUE(QTest::qWaitFor(ended, 30000)) << log();
        EXPECT_EQ(notifications.displayed(), 0) << "the notification outlived Glimsora";
    }
}

// A notification left by a Glimsora that was killed (no quit took it off) is the next start's:
// while the camera still needs approval, the next start shows its notification in the same place,
// one on the screen, whose click opens the password dialog; once it no longer does, the start
// takes it off.
TEST_F(ApprovalNotificationEndToEndTest, ANotificationLeftByAKilledGlimsoraIsTheNextStartsToReplaceOrTakeOff) {
    DunstServer notifications;
    ASSERT_TRUE(notifications.start()) << "dunst serves the session bus";
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    const auto notifyAndDie = [&] {
        ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
        app_.kill();
        ASSERT_TRUE(app_.waitForFinished(10000));
        ASSERT_EQ(notifications.displayed(), 1) << "nothing took it off";
    };

    ASSERT_NO_FATAL_FAILURE(notifyAndDie());
    const std::string leftBehind = keptNotification();
    ASSERT_FALSE(leftBehind.empty()) << "the killed run kept no notification";
    const std::size_t loadsBefore = moduleLoadCount();
    ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
    QTest::qWait(1000); // what the start might still send reaches the server
    EXPECT_EQ(notifications.displayed(), 1) << "one notification for the one need";
    EXPECT_EQ(keptNotification(), leftBehind) << "the notification was not shown again in place";
    notifications.invokeTopmost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000))
        << "the click opened no password dialog\n" << log();
    EXPECT_EQ(moduleLoadCount(), loadsBefore + 1) << "one password";
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications.displayed() == 0; }, 10000)) << "its need has ended";

    // Restarted, and the camera approved from a terminal before the next start.
    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(30000));
    ASSERT_NO_FATAL_FAILURE(unloadTheModule());
    ASSERT_NO_FATAL_FAILURE(notifyAndDie());
    ASSERT_NO_FATAL_FAILURE(loadTheModule());
    app_.start(QString::fromStdString(installedProgram().string()), {"--login-item"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("Glimsora camera extension is active."); }, 60000)) << log();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications.displayed() == 0; }, 10000))
        << "the notification of a need long over stayed";
}

// dunst restarts while Glimsora runs, and the first notification of the new one is a mail
// program's, under the number that Glimsora's had: the new server is told of the need once, and
// Glimsora's quit takes off its own notification only.
TEST_F(ApprovalNotificationEndToEndTest, ARestartedServerIsToldOnceAndOtherProgramsNotificationsStay) {
    auto notifications = std::make_unique<DunstServer>();
    ASSERT_TRUE(notifications->start()) << "dunst serves the session bus";
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
    ASSERT_EQ(notifications->displayed(), 1);
    const QStringList before = keptFields();
    ASSERT_EQ(before.size(), 5) << keptNotification();

    // Glimsora is held while dunst restarts, so that the mail program's notification comes first.
    ASSERT_EQ(::kill(static_cast<pid_t>(app_.processId()), SIGSTOP), 0);
    notifications.reset();
    notifications = std::make_unique<DunstServer>();
    const bool restarted = notifications->start();
    const uint mail = restarted ? mailProgramNotifies(notifications->environment()) : 0;
    ASSERT_EQ(::kill(static_cast<pid_t>(app_.processId()), SIGCONT), 0);
    ASSERT_TRUE(restarted);
    ASSERT_EQ(QString::number(mail), before.last()) << "the mail's notification has Glimsora's old number";

    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->displayed() == 2; }, 60000))
        << "the restarted server was not told, or Glimsora's replaced the mail's\n" << log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptFields().value(1) == notifications->uniqueName(); }, 10000))
        << keptNotification();
    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(30000));
    EXPECT_EQ(notifications->displayed(), 1) << "the quit took both off, or neither";
    EXPECT_FALSE(notifications->history().contains("New mail")) << "Glimsora took the mail's notification off";
    EXPECT_EQ(timesLogged("Notified: The Glimsora camera needs your approval"), 2u) << "told the new server once";
}

// A run killed on one desktop leaves its record in the runtime folder that a second desktop of the
// same user shares, whose own bus gives its dunst the same unique name and the same numbers: a
// start there leaves that desktop's first notification (a mail program's) alone.
TEST_F(ApprovalNotificationEndToEndTest, ARecordOfAnotherBusTouchesNothingOnThisOne) {
    DunstServer first;
    ASSERT_TRUE(first.start()) << "dunst serves the session bus";
    ASSERT_NO_FATAL_FAILURE(installedBeforeARestart());
    ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
    app_.kill();
    ASSERT_TRUE(app_.waitForFinished(10000));
    const QStringList left = keptFields();
    ASSERT_EQ(left.size(), 5) << keptNotification();

    SecondBus bus;
    ASSERT_TRUE(bus.start());
    DunstServer second(bus.address());
    ASSERT_TRUE(bus.skipNamesBefore(first.uniqueName(), second.askingAs()));
    ASSERT_TRUE(second.start()) << "dunst serves the second bus";
    ASSERT_EQ(second.uniqueName(), first.uniqueName());
    ASSERT_EQ(QString::number(mailProgramNotifies(second.environment())), left.last());

    QProcessEnvironment environment = app_.processEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    app_.setProcessEnvironment(environment);
    ASSERT_NO_FATAL_FAILURE(startUntilNotified({"--login-item"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.displayed() == 2; }, 10000))
        << "Glimsora's replaced the mail's notification";
    EXPECT_EQ(first.displayed(), 1) << "the first desktop's notification is that desktop's";
    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(30000));
    EXPECT_EQ(second.displayed(), 1);
    EXPECT_FALSE(second.history().contains("New mail")) << "Glimsora took the mail's notification off";
}
