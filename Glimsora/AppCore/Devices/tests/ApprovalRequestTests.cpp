// The camera's installation as the user meets it: the approval of its module, asked for once per
// need and at once when the user asks; what the user has to change before trying again; and
// Uninstall.

#include "Glimsora/AppCore/Devices/tests/ManagerTestFixture.hpp"

using namespace glimsora;
using namespace glimsora::testing;

// The user's own request opens the password dialog at once; a start that finds the module gone
// (after a restart) opens none by itself but says so, and no dialog is said to wait before one
// is asked for.
class ApprovalRequestTest : public ManagerTest {};

TEST_F(ApprovalRequestTest, OnlyTheUsersRequestOpensThePasswordDialog) {
    int needed = 0;
    QObject::connect(&manager(), &SystemExtensionManager::approvalNeeded, [&needed] { ++needed; });
    manager().activateIfNeeded();
    answerProperties(0, {{"co.durnvexel.glimsora.camera", "42", false}});
    ASSERT_EQ(kindOf(1), Request::Kind::activation);
    answer(1, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsApproval);
    EXPECT_EQ(manager().status(), "The Glimsora camera needs your approval to load its kernel module.");
    EXPECT_EQ(approvalsAsked_, 0);
    EXPECT_EQ(needed, 1);

    // "Install or repair" (tray, Settings, notices) asks at once.
    manager().install();
    answer(2, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsApproval);
    EXPECT_EQ(manager().status(), "Waiting for approval in the system authentication dialog.");
    EXPECT_EQ(approvalsAsked_, 1);
    EXPECT_EQ(needed, 1);

    // A later activation that was not the user's asks nothing.
    answer(2, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    manager().activateIfNeeded();
    answerProperties(3, {});
    answer(4, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(approvalsAsked_, 1);
    EXPECT_EQ(needed, 2);
}

// A need for approval reaches the user once: the checks that each opening of the main window
// makes find it again and change nothing of what the user was told (asked, waiting in the
// password dialog, or the approval's failure and its reason), until the camera is back.
TEST_F(ApprovalRequestTest, ACheckThatFindsTheSameNeedChangesNothingOnScreen) {
    int needed = 0;
    QObject::connect(&manager(), &SystemExtensionManager::approvalNeeded, [&needed] { ++needed; });
    int changes = 0;
    QObject::connect(&manager(), &SystemExtensionManager::cameraStateChanged, [&changes] { ++changes; });
    // A check, answered as the system answers it while the module is missing.
    const auto check = [&] {
        const std::size_t first = fake_->requests.size();
        manager().activateIfNeeded();
        answerProperties(first, {{"co.durnvexel.glimsora.camera", "42", false}});
        ASSERT_EQ(kindOf(first + 1), Request::Kind::activation);
        answer(first + 1, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    };
    const auto expectUnchangedBy = [&](const char* when) {
        const CameraState before = manager().cameraState();
        const int changesBefore = changes;
        check();
        EXPECT_EQ(manager().cameraState(), before) << when;
        EXPECT_EQ(changes, changesBefore) << when << ": the windows heard of no change";
    };

    check();
    ASSERT_EQ(manager().cameraState().condition(), CameraCondition::needsApproval);
    EXPECT_EQ(needed, 1);
    expectUnchangedBy("told");

    // The user's request opens the dialog; a check while it is open still says it waits there.
    manager().install();
    answer(fake_->requests.size() - 1, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    ASSERT_EQ(manager().cameraState().condition(), CameraCondition::waitingForApproval);
    expectUnchangedBy("waiting in the dialog");
    EXPECT_EQ(approvalsAsked_, 1) << "no second dialog";

    // The approval failed, or was canceled: a check keeps what the user was told of it.
    const std::pair<sysext::ErrorCode, CameraCondition> endings[] = {
        {sysext::ErrorCode::approvalFailed, CameraCondition::failed},
        {sysext::ErrorCode::requestCanceled, CameraCondition::approvalCanceled},
    };
    for (const auto& ending : endings) {
        answer(fake_->requests.size() - 1, [code = ending.first](auto& d, const Request& r) {
            d.requestDidFail(r, sysext::RequestError::make(code, "what happened"));
        });
        ASSERT_EQ(manager().cameraState().condition(), ending.second);
        EXPECT_EQ(manager().failure(), "what happened");
        expectUnchangedBy("after the approval ended without the module");
    }
    EXPECT_EQ(needed, 1) << "one notification for the one need";

    // The camera back (loaded by hand, say): the next need is told again.
    manager().activateIfNeeded();
    answerProperties(fake_->requests.size() - 1, {{"co.durnvexel.glimsora.camera", "42", true}});
    ASSERT_EQ(manager().cameraState().condition(), CameraCondition::on);
    check();
    EXPECT_EQ(manager().cameraState().condition(), CameraCondition::needsApproval);
    EXPECT_EQ(needed, 2);
}

// A module of another program is what the user has to change before trying again, a canceled
// approval the user's own choice; the next request starts without either.
class InstallObstacleTest : public ManagerTest {};

TEST_F(InstallObstacleTest, AModuleOfAnotherProgramIsTheUsersToUnload) {
    struct Case {
        sysext::ErrorCode code;
        InstallObstacle obstacle;
    };
    const Case cases[] = {
        {sysext::ErrorCode::systemPartNotServing, InstallObstacle::moduleOfAnotherProgram},
        {sysext::ErrorCode::requestCanceled, InstallObstacle::approvalCanceled},
        {sysext::ErrorCode::approvalFailed, InstallObstacle::none},
    };
    for (const auto& c : cases) {
        manager_.reset();
        fake_->requests.clear();
        manager().install();
        answer(0, [&c](auto& d, const Request& r) { d.requestDidFail(r, sysext::RequestError::make(c.code, "advice")); });
        EXPECT_EQ(manager().health(), ExtensionHealth::failed);
        EXPECT_EQ(manager().obstacle(), c.obstacle) << static_cast<int>(c.code);
        EXPECT_EQ(manager().failure(), "advice") << "what happened, for the notice";
        manager().install();
        EXPECT_EQ(manager().obstacle(), InstallObstacle::none);
        EXPECT_EQ(manager().failure(), "");
    }
}

class UninstallTest : public ManagerTest {};

// Uninstall ends with the camera not installed, whether it removed it or found nothing to
// remove; only a removal that went wrong is a failure.
TEST_F(UninstallTest, EndsNotInstalledUnlessTheRemovalFails) {
    struct Case {
        const char* name;
        std::function<void(sysext::RequestDelegate&, const Request&)> reply;
        ExtensionHealth health;
        std::string status;
    };
    const Case cases[] = {
        {"removed", [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); },
         ExtensionHealth::notInstalled, "Glimsora camera extension was removed."},
        {"nothing installed",
         [](auto& d, const Request& r) {
             d.requestDidFail(r, sysext::RequestError::make(sysext::ErrorCode::extensionNotFound,
                                                            "The extension is not installed."));
         },
         ExtensionHealth::notInstalled, "Glimsora camera extension is not installed."},
        {"removal failed",
         [](auto& d, const Request& r) {
             d.requestDidFail(r, sysext::RequestError::make(sysext::ErrorCode::installFailed, "systemctl failed."));
         },
         ExtensionHealth::failed, "System extension request failed: systemctl failed."},
    };
    for (const auto& c : cases) {
        manager_.reset();
        fake_->requests.clear();
        manager().install();
        answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
        ASSERT_EQ(manager().health(), ExtensionHealth::active);
        const std::size_t eventsBefore = events_.size();
        manager().uninstall();
        EXPECT_EQ(manager().status(), "Requesting deactivation for co.durnvexel.glimsora.camera\u2026");
        ASSERT_EQ(kindOf(1), Request::Kind::deactivation);
        answer(1, c.reply);
        EXPECT_EQ(manager().health(), c.health) << c.name;
        EXPECT_EQ(manager().status(), c.status) << c.name;
        if (c.health == ExtensionHealth::notInstalled) {
            EXPECT_EQ(events_.size(), eventsBefore) << "no failure recorded";
        }
    }
}

// After an Uninstall the next start installs the camera again.
TEST_F(UninstallTest, TheNextStartInstallsAgain) {
    manager().uninstall();
    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    ASSERT_EQ(manager().health(), ExtensionHealth::notInstalled);
    manager_.reset();
    manager().activateIfNeeded();
    answerProperties(1, {});
    EXPECT_EQ(manager().health(), ExtensionHealth::installing);
    EXPECT_EQ(kindOf(2), Request::Kind::activation);
}

