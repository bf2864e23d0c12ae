// How the need for the camera's approval reaches the user, against a notification server on the
// test's own session bus (a real dbus-daemon): through the server, with its action where it shows
// actions, through the tray where no server runs, and with the main window where there is no tray.

#include "Glimsora/Desktop/Notices/CameraApprovalNotification.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/TestSupport/NotificationServer.hpp"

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
        ModelBindingFixture::TearDown();
    }

    std::unique_ptr<CameraApprovalNotification> notification_;
    std::vector<QString> trayMessages_;
    int mainWindowShown_ = 0;
};

const QString needsApproval = "The Glimsora camera needs your approval";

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
