// The camera's state as every window tells it: the tray window's header, the main window's header
// and notice, and Settings' status line, all open at once over one model and one extension
// manager, whose requests the test answers as the system does (the failures in the words the
// approval itself reports).

#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNoticeView.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"

#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// What each window says of the camera.
struct Said {
    QString tray;
    QString header;
    QString notice; // the notice's title; empty while there is none
    QString settings;

    friend bool operator==(const Said&, const Said&) = default;
};

std::ostream& operator<<(std::ostream& out, const Said& said) {
    return out << "tray \"" << said.tray.toStdString() << "\", header \"" << said.header.toStdString()
               << "\", notice \"" << said.notice.toStdString() << "\", Settings \"" << said.settings.toStdString()
               << "\"";
}

// How the approval that pkexec ran ended, as the system reports it to the waiting activation.
sysext::RequestError approvalEnding(int pkexecStatus, const std::string& pkexecSays) {
    return *sysext::approvalFailure({pkexecStatus, pkexecSays, std::nullopt}, cameraSystemPart(), "/usr/sbin/modprobe");
}

class CameraStateAcrossWindows : public ModelBindingFixture {
protected:
    // The windows, open from the start, and the camera installed and on.
    void openWindowsOverAnInstalledCamera() {
        GlimsoraAppModel& model = signedInModel();
        SystemExtensionManager& manager = extensionManager();
        model.attach(manager);
        tray_ = std::make_unique<TrayController>(model, manager, [] {});
        header_ = std::make_unique<InspectorHeader>(model);
        notice_ = std::make_unique<ExtensionNoticeView>(model);
        notice_->show();
        settings_ = std::make_unique<SettingsWindow>(model, manager);
        manager.install();
        answerLast([](auto& d, const sysext::Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    }
    void TearDown() override {
        settings_.reset();
        notice_.reset();
        header_.reset();
        tray_.reset();
        ModelBindingFixture::TearDown();
    }

    // Answers the newest request with a change of the camera's state, then lets the windows hear
    // of it.
    void answerLast(std::function<void(sysext::RequestDelegate&, const sysext::Request&)> reply) {
        const CameraState before = manager_->cameraState();
        answer(requests_->requests.size() - 1, std::move(reply));
        ASSERT_TRUE(runEventsUntil([&] {
            return manager_->cameraState() != before && model().cameraState() == manager_->cameraState();
        }));
    }
    // The user's Install or repair, which the system answers with the module's need for approval:
    // the password dialog opens.
    void approveThroughTheDialog() {
        manager_->install();
        answerLast([](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
        ASSERT_EQ(approvalsAsked_, 1);
    }

    Said said() const {
        const NoticeBanner* banner = notice_->isVisible() ? notice_->findChild<NoticeBanner*>() : nullptr;
        return {tray_->icon().content().statusWord(), header_->statusLabel()->text(),
                banner ? banner->titleLabel()->text() : QString(),
                settings_->findChild<QLabel*>("extensionStatus")->text()};
    }

    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<InspectorHeader> header_;
    std::unique_ptr<ExtensionNoticeView> notice_;
    std::unique_ptr<SettingsWindow> settings_;
};

} // namespace

TEST_F(CameraStateAcrossWindows, UninstallLeavesEveryWindowSayingTheCameraIsNotInstalled) {
    ASSERT_NO_FATAL_FAILURE(openWindowsOverAnInstalledCamera());
    EXPECT_EQ(said(), (Said{"On", "Ready", "", "Glimsora camera extension is active."}));

    manager_->uninstall();
    answerLast([](auto& d, const sysext::Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    EXPECT_EQ(said(), (Said{"Not installed", "Camera not installed", "Camera not installed",
                            "Glimsora camera extension was removed."}));
}

// While the password dialog is open every window says so; a Cancel in it is the user's choice,
// told calmly everywhere; a password that was not accepted is a failure everywhere, with its
// reason in the notice and Settings, and no window shows the error's domain or code.
TEST_F(CameraStateAcrossWindows, TheApprovalWaitingCanceledOrFailedIsTheSameStateEverywhere) {
    ASSERT_NO_FATAL_FAILURE(openWindowsOverAnInstalledCamera());
    struct Ending {
        const char* name;
        sysext::RequestError error;
        Said said;
    };
    const sysext::RequestError notAccepted =
        approvalEnding(127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n");
    const Ending endings[] = {
        {"canceled", approvalEnding(126, "Error executing command as another user: Request dismissed\n"),
         {"Approve camera", "Camera needs approval", "Approval canceled", "The approval was canceled."}},
        {"not accepted", notAccepted,
         {"No camera", "Camera not working", "Camera install failed",
          QString::fromStdString("System extension request failed: " + notAccepted.localizedDescription)}},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        approvalsAsked_ = 0;
        ASSERT_NO_FATAL_FAILURE(approveThroughTheDialog());
        EXPECT_EQ(said(), (Said{"Approving\u2026", "Waiting for approval", "Waiting for your approval",
                                "Waiting for approval in the system authentication dialog."}));

        answerLast([&ending](auto& d, const sysext::Request& r) { d.requestDidFail(r, ending.error); });
        const Said told = said();
        EXPECT_EQ(told, ending.said);
        for (const QString& text : {told.tray, told.header, told.notice, told.settings}) {
            EXPECT_FALSE(text.contains(sysext::errorDomain)) << text.toStdString();
        }
        if (told.notice == "Camera install failed") {
            EXPECT_EQ(notice_->findChild<NoticeBanner*>()->detailLabel()->text().toStdString(),
                      ending.error.localizedDescription);
        }
    }
}
