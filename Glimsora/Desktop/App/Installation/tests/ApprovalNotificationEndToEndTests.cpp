// The camera approval's notification of the installed app on a real notification server (Debian's
// dunst), in a private user session (see InstallationEndToEndFixture): it goes when Glimsora
// quits, and a killed run's is the next start's.

#include "Glimsora/Desktop/App/Installation/tests/InstallationEndToEndFixture.hpp"
#include "Glimsora/Desktop/TestSupport/DunstServer.hpp"

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class ApprovalNotificationEndToEndTest : public InstallationEndToEndFixture {};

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
