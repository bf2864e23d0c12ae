// How the need for the camera's approval reaches the user, against a notification server on the
// test's own session bus (a real dbus-daemon): through the server, with its action where it shows
// actions, through the tray where no server runs, and with the main window where there is no tray;
// and that only the server that shows the notification is asked about it or heard from.

#include "Glimsora/Desktop/Notices/CameraApprovalNotification.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/TestSupport/NotificationServer.hpp"
#include "Platform/Foundation/RuntimeFolder.hpp"
#include "Platform/WindowSystem/NotificationServerIdentity.hpp"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class CameraApprovalNotificationTest : public ModelBindingFixture {
protected:
    // The notification over the manager, on a desktop with or without a tray.
    void notifyOnADesktop(bool withTray) {
        notification_ = std::make_unique<CameraApprovalNotification>(
            extensionManager(),
            CameraApprovalNotification::Desktop{
                .hasTray = [withTray] { return withTray; },
                .showTrayMessage = [this](const QString& title,
                                          const QString& text) { trayMessages_.push_back(title + ": " + text); },
                .showMainWindow = [this] { ++mainWindowShown_; },
            });
    }
    // A start that finds the camera's module gone, as after a restart.
    void findTheModuleGone() {
        extensionManager().activateIfNeeded();
        answer(0, [](auto& d, const sysext::Request& r) { d.requestFoundProperties(r, {}); });
        ASSERT_TRUE(runEventsUntil([&] { return requests_->requests.size() == 2; }));
        answer(1, [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
    }
    void TearDown() override {
        notification_.reset();
        std::filesystem::remove(keptRecord());
        ModelBindingFixture::TearDown();
    }

    // Where the notification is kept for the next run.
    static std::filesystem::path keptRecord() {
        return foundation::userRuntimeFolder() / "glimsora/approval-notification";
    }

    std::unique_ptr<CameraApprovalNotification> notification_;
    std::vector<QString> trayMessages_;
    int mainWindowShown_ = 0;
};

const QString needsApproval = "The Glimsora camera needs your approval";
const QString notificationPath = "/org/freedesktop/Notifications";
const QString notificationInterface = "org.freedesktop.Notifications";

// A program other than Glimsora on the session bus, on a connection of its own.
class AnotherProgram {
public:
    // Shows a notification of its own, as a mail program does.
    void notify() {
        QDBusMessage message = QDBusMessage::createMethodCall(notificationInterface, notificationPath,
                                                              notificationInterface, "Notify");
        message << QString("Mail") << 0u << QString() << QString("New mail") << QString("From: Ann")
                << QStringList{"default", "", "reply", "Reply"} << QVariantMap() << 0;
        bus_.send(message);
    }
    // Sends the notification server's signal `member` with `arguments` from this program.
    void sendAsTheServer(const QString& member, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(notificationPath, notificationInterface, member);
        signal.setArguments(arguments);
        bus_.send(signal);
    }
    // Waits until what this program sent before has reached this process's session connection:
    // a signal of its own that the connection is waiting for comes after it.
    bool deliveredHere() {
        QEventLoop delivered;
        QDBusConnection::sessionBus().connect(bus_.baseService(), "/", "org.example.Marker", "Sent", &delivered,
                                              SLOT(quit()));
        bus_.send(QDBusMessage::createSignal("/", "org.example.Marker", "Sent"));
        QTimer::singleShot(60000, &delivered, [&] { delivered.exit(1); });
        const bool reached = delivered.exec() == 0;
        QDBusConnection::sessionBus().disconnect(bus_.baseService(), "/", "org.example.Marker", "Sent", &delivered,
                                                 SLOT(quit()));
        return reached;
    }
    ~AnotherProgram() { QDBusConnection::disconnectFromBus(bus_.name()); }

private:
    QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "another-program");
};

} // namespace

// A server that shows actions gets one notification with "Approve", which asks for the password
// at once; the notification goes once the dialog is open.
TEST_F(CameraApprovalNotificationTest, ApproveInTheNotificationOpensThePasswordDialog) {
    NotificationServer server;
    ASSERT_TRUE(server.start({"actions", "body"}));
    notifyOnADesktop(true);
    ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
    ASSERT_TRUE(runEventsUntil([&] { return !server.notifications().empty(); }));
    const NotificationServer::Notification& shown = server.notifications().front();
    EXPECT_EQ(shown.title, needsApproval);
    EXPECT_EQ(shown.actions, (QStringList{"default", "", "action", "Approve"}));
    EXPECT_FALSE(shown.body.contains("Choose")) << "the button says where: " << shown.body.toStdString();
    EXPECT_EQ(mainWindowShown_, 0) << "the tray is there";

    server.invokeAction(1, "action");
    ASSERT_TRUE(runEventsUntil([&] { return requests_->requests.size() == 3; }));
    EXPECT_EQ(requests_->requests[2]->kind(), sysext::Request::Kind::activation);
    answer(2, [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
    ASSERT_TRUE(runEventsUntil([&] { return approvalsAsked_ == 1; })) << "the password dialog opens";
    EXPECT_TRUE(runEventsUntil([&] { return server.closed() == std::vector<uint>{1}; }));
    EXPECT_EQ(server.notifications().size(), 1u);
    EXPECT_TRUE(trayMessages_.empty());
}

// Where the server shows no actions, or no server runs, the user is told where to approve; without
// a tray the main window comes forward with its notice.
TEST_F(CameraApprovalNotificationTest, WithoutActionsOrAServerTheTextSaysWhereToApprove) {
    struct Case {
        const char* name;
        bool server;
        bool tray;
        const char* where;
        int mainWindowShown;
    };
    const Case cases[] = {
        {"a server without actions, no tray", true, false, "Choose Approve in Glimsora's window.", 1},
        {"a server without actions, a tray", true, true, "Choose \"Install or repair camera\" in Glimsora's tray menu.", 0},
        {"no server, a tray", false, true, "Choose \"Install or repair camera\" in Glimsora's tray menu.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_.reset();
        requests_->requests.clear();
        trayMessages_.clear();
        mainWindowShown_ = 0;
        NotificationServer server;
        if (c.server) {
            ASSERT_TRUE(server.start({"body"}));
        }
        notifyOnADesktop(c.tray);
        ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
        ASSERT_TRUE(runEventsUntil([&] { return !server.notifications().empty() || !trayMessages_.empty(); }));
        const QString told = c.server ? server.notifications().front().body : trayMessages_.front();
        EXPECT_TRUE(told.endsWith(c.where)) << told.toStdString();
        if (c.server) {
            EXPECT_TRUE(server.notifications().front().actions.isEmpty());
        } else {
            EXPECT_TRUE(trayMessages_.front().startsWith(needsApproval + ": "));
        }
        EXPECT_EQ(mainWindowShown_, c.mainWindowShown);
        notification_.reset();
    }
}

// A server that takes the service's name over (a restarted one) has none of Glimsora's
// notifications: it is told of the need once, and what it shows of other programs, though under
// the number Glimsora's had on the server before, is never replaced or closed.
TEST_F(CameraApprovalNotificationTest, AServerThatTakesTheNameOverIsToldOnceAndKeepsOtherProgramsNotifications) {
    auto first = std::make_unique<NotificationServer>();
    ASSERT_TRUE(first->start({"actions", "body"}));
    notifyOnADesktop(true);
    ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
    ASSERT_TRUE(runEventsUntil([&] { return first->notifications().size() == 1; }));
    ASSERT_TRUE(runEventsUntil([&] { return std::filesystem::exists(keptRecord()); }));

    // The server restarts, and the first notification it shows is another program's.
    first.reset();
    NotificationServer restarted;
    ASSERT_TRUE(restarted.start({"actions", "body"}));
    AnotherProgram mail;
    mail.notify();
    ASSERT_TRUE(runEventsUntil([&] { return restarted.notifications().size() == 2; })) << "the new server is told";
    EXPECT_EQ(restarted.notifications()[0].applicationName, "Mail");
    EXPECT_EQ(restarted.notifications()[1].title, needsApproval);
    EXPECT_EQ(restarted.notifications()[1].replacesId, 0u) << "Glimsora's replaced the other program's notification";

    // Its Approve opens the password dialog, and only Glimsora's notification goes.
    restarted.invokeAction(2, "action");
    ASSERT_TRUE(runEventsUntil([&] { return requests_->requests.size() == 3; }));
    answer(2, [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
    ASSERT_TRUE(runEventsUntil([&] { return approvalsAsked_ == 1; })) << "the password dialog opens";
    EXPECT_TRUE(runEventsUntil([&] { return !restarted.closed().empty(); }));
    EXPECT_EQ(restarted.closed(), std::vector<uint>{2});
    EXPECT_EQ(restarted.notifications().size(), 2u) << "told once";
}

// Where no server ran when the need was told, the tray said it; a server that starts later is told
// too.
TEST_F(CameraApprovalNotificationTest, AServerThatStartsLaterIsTold) {
    notifyOnADesktop(true);
    ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
    ASSERT_TRUE(runEventsUntil([&] { return !trayMessages_.empty(); }));
    NotificationServer server;
    ASSERT_TRUE(server.start({"actions", "body"}));
    ASSERT_TRUE(runEventsUntil([&] { return !server.notifications().empty(); })) << "the server was not told";
    EXPECT_EQ(server.notifications().front().title, needsApproval);
    EXPECT_EQ(trayMessages_.size(), 1u);
}

// The server's signals about Glimsora's notification count only from the server that shows it:
// another program on the bus can send the same signals.
TEST_F(CameraApprovalNotificationTest, SignalsAboutTheNotificationCountOnlyFromItsServer) {
    NotificationServer server;
    ASSERT_TRUE(server.start({"actions", "body"}));
    notifyOnADesktop(true);
    ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
    ASSERT_TRUE(runEventsUntil([&] { return std::filesystem::exists(keptRecord()); }));

    AnotherProgram other;
    other.sendAsTheServer("ActionInvoked", {1u, QString("action")});
    other.sendAsTheServer("NotificationClosed", {1u, 2u});
    ASSERT_TRUE(other.deliveredHere());
    EXPECT_EQ(requests_->requests.size(), 2u) << "another program's signal asked for the approval";
    EXPECT_TRUE(std::filesystem::exists(keptRecord())) << "another program's signal ended the notification";

    // The server's own.
    server.dismiss(1);
    EXPECT_TRUE(runEventsUntil([&] { return !std::filesystem::exists(keptRecord()); }));
}

// A notification that a run killed on its way left behind is taken over only from the server
// instance that showed it: the same bus (another bus gives the same unique names out again) and
// the same process.
TEST_F(CameraApprovalNotificationTest, ANotificationLeftBehindIsTakenOverOnlyFromTheServerThatShowedIt) {
    struct Case {
        const char* name;
        std::function<void(windowing::NotificationServerInstance&)> change;
        uint replacesId;
    };
    const Case cases[] = {
        {"the same server", [](auto&) {}, 7},
        {"a server of another bus", [](auto& server) { server.busId = "0123456789abcdef0123456789abcdef"; }, 0},
        {"another process", [](auto& server) { server.pid += 1; }, 0},
        {"a process started later", [](auto& server) { server.startTime += 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_.reset();
        requests_->requests.clear();
        NotificationServer server;
        ASSERT_TRUE(server.start({"actions", "body"}));
        bool identified = false;
        std::optional<windowing::NotificationServerInstance> identity;
        windowing::identifyNotificationServer(QDBusConnection::sessionBus(), server.uniqueName(), qApp,
                                              [&](const auto& found) {
                                                  identified = true;
                                                  identity = found;
                                              });
        ASSERT_TRUE(runEventsUntil([&] { return identified; }));
        ASSERT_TRUE(identity && !identity->busId.isEmpty() && identity->startTime != 0);
        c.change(*identity);
        windowing::KeptNotification(QString::fromStdString(keptRecord().string())).keep({*identity, 7});

        notifyOnADesktop(true);
        ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
        ASSERT_TRUE(runEventsUntil([&] { return !server.notifications().empty(); }));
        EXPECT_EQ(server.notifications().front().replacesId, c.replacesId);
        EXPECT_TRUE(server.closed().empty()) << "another server's notification 7 was closed";
        notification_.reset();
    }
}

// A quit while the server has not yet answered the notification's Notify waits for the answer
// and takes the notification off: none is left on the screen without its record.
TEST_F(CameraApprovalNotificationTest, AQuitBeforeTheServerAnswersTakesTheNotificationOff) {
    // The server on a thread of its own, as in a process of its own: it answers while this thread
    // is held in the quit.
    struct OwnThread {
        OwnThread() {
            server.holdNotifyAnswers();
            server.moveToThread(&thread);
            thread.start();
        }
        ~OwnThread() {
            run([this] { server.moveToThread(qApp->thread()); });
            thread.quit();
            thread.wait();
        }
        void run(const std::function<void()>& act) { QMetaObject::invokeMethod(&server, act, Qt::BlockingQueuedConnection); }

        QThread thread;
        NotificationServer server;
    } own;
    ASSERT_TRUE(own.server.start({"actions", "body"}));
    notifyOnADesktop(true);
    ASSERT_NO_FATAL_FAILURE(findTheModuleGone());
    std::size_t asked = 0;
    ASSERT_TRUE(runEventsUntil([&] {
        own.run([&] { asked = own.server.notifications().size(); });
        return asked == 1;
    }));

    // The server answers as the quit begins: this thread takes nothing in until the quit is over.
    QMetaObject::invokeMethod(&own.server, [&] { own.server.answerHeld(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    // The end of the quit, after its event loop; the minute only bounds a hang.
    notification_->finishWithdrawing(std::chrono::steady_clock::now() + std::chrono::minutes(1));
    std::vector<uint> closed;
    own.run([&] { closed = own.server.closed(); });
    EXPECT_EQ(closed, std::vector<uint>{1}) << "the notification outlived the quit";
    EXPECT_FALSE(std::filesystem::exists(keptRecord()));
    notification_.reset();
}
