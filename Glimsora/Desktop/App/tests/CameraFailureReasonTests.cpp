// Under openbox, why the camera failed reads the same in every window that tells it, the tray
// window too.
#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"
#include "Glimsora/Desktop/App/tests/BindingOnOpenboxFixture.hpp"
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNoticeView.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"
#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <QApplication>
#include <QLabel>
#include <QScreen>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// How the approval that pkexec ran ended, as the system reports it to the waiting activation.
sysext::RequestError approvalEnding(int pkexecStatus, const std::string& pkexecSays) {
    return *sysext::approvalFailure({pkexecStatus, pkexecSays, std::nullopt}, cameraSystemPart(), "/usr/sbin/modprobe");
}

const sysext::RequestError withoutPasswordAgent =
    approvalEnding(127, "Error executing command as another user: No authentication agent found.\n");

// Whether all of `widget` shows in its window: within the window and not cut by a parent.
bool wholeInItsWindow(const QWidget& widget) {
    const QWidget* window = widget.window();
    return widget.isVisible() && shownPart(&widget, window) == QRect(widget.mapTo(window, QPoint()), widget.size());
}

} // namespace

class CameraFailureReasonFaults : public BindingOnOpenboxFixture {
protected:
    void SetUp() override {
        BindingOnOpenboxFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        signedInModel().attach(extensionManager());
    }

    // The user's Install or repair opens the password dialog, and the approval ends with `error`.
    void failApproval(const sysext::RequestError& error) {
        SystemExtensionManager& manager = *manager_;
        manager.install();
        answer(requests_->requests.size() - 1,
               [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
        ASSERT_TRUE(runEventsUntil([&] { return manager.cameraState().approvalDialogOpen; }));
        answer(requests_->requests.size() - 1,
               [&error](auto& d, const sysext::Request& r) { d.requestDidFail(r, error); });
        ASSERT_TRUE(runEventsUntil([&] {
            return model().cameraState() == manager.cameraState() &&
                   manager.cameraState().condition() == CameraCondition::failed;
        }));
    }
};

TEST_F(CameraFailureReasonFaults, TheTrayWindowSaysWhyTheCameraFailedInTheNoticesWords) {
    GlimsoraAppModel& model = this->model();
    SystemExtensionManager& manager = *manager_;
    TrayController tray(model, manager, [] {});
    // The main window's notice, whose words the tray window repeats, off screen: a window that
    // comes up closes the tray window, as it does on any desktop.
    QWidget offScreen;
    ExtensionNoticeView notice(model, &offScreen);
    MenuBarContentView& content = tray.icon().content();
    QWidget& window = tray.icon().popup();
    const struct {
        const char* name;
        sysext::RequestError error;
        // The window was open all along, as when the repair was started from it.
        bool openWhileItFails;
    } failures[] = {
        {"no password agent", withoutPasswordAgent, true},
        {"a password not accepted",
         approvalEnding(127, "Error executing command as another user: Not authorized\n\nThis incident has been "
                             "reported.\n"),
         false},
        {"the system refused", {sysext::errorDomain, 1, "The request was refused."}, false},
    };
    for (const auto& [name, error, openWhileItFails] : failures) {
        SCOPED_TRACE(name);
        if (openWhileItFails) tray.icon().openWindow();
        ASSERT_NO_FATAL_FAILURE(failApproval(error));
        if (!openWhileItFails) tray.icon().openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto* banner = notice.findChild<NoticeBanner*>();
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(content.statusWord(), "No camera");
        const auto* reason = content.findChild<QLabel*>("cameraFailure");
        ASSERT_NE(reason, nullptr) << "the tray window tells no reason";
        ASSERT_TRUE(runEventsUntil([&] { return reason->isVisible(); }, std::chrono::seconds(5)))
            << "the tray window tells no reason";
        EXPECT_EQ(reason->text().toStdString(), banner->detailLabel()->text().toStdString());
        EXPECT_TRUE(wholeInItsWindow(*reason)) << "the reason is cut off";
        EXPECT_EQ(reason->height(), reason->heightForWidth(reason->width())) << "the reason is cut off or stretched";
        // The screen has room for all of the window: nothing below the reason scrolls away.
        EXPECT_TRUE(wholeInItsWindow(*content.actionRows().back())) << "the window is too short for its rows";
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window.geometry())) << "the tray window runs off the screen";
        window.hide();
    }

    // Repaired, the camera has nothing left to explain.
    manager.install();
    answer(requests_->requests.size() - 1,
           [](auto& d, const sysext::Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    ASSERT_TRUE(runEventsUntil([&] { return model.cameraState().condition() == CameraCondition::on; }));
    tray.icon().openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto* reason = content.findChild<QLabel*>("cameraFailure");
    EXPECT_TRUE(reason == nullptr || !reason->isVisible()) << "a reason stayed after the repair";
}
