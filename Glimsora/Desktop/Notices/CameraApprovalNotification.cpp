#include "Glimsora/Desktop/Notices/CameraApprovalNotification.hpp"

#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/RuntimeFolder.hpp"
#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <QCoreApplication>

#include <utility>

namespace glimsora {

namespace {

const foundation::Logger& log() {
    static const foundation::Logger logger("com.durnvexel.glimsora", "notification");
    return logger;
}

const QString title = QStringLiteral("The Glimsora camera needs your approval");

// Where a run keeps the number of the notification it shows, for the next run: beside the
// instance's socket, in the runtime folder that the session's end clears with the notification
// service.
QString keptNotificationPath() {
    return QString::fromStdString((foundation::userRuntimeFolder() / "glimsora/approval-notification").string());
}

// Whether the camera's state ends the need told. A check or an activation under way has not found
// out yet: a notification that a killed run left stays for this run to show again in place.
bool needIsOver(CameraCondition condition) {
    return condition != CameraCondition::needsApproval && condition != CameraCondition::checking &&
           condition != CameraCondition::installing;
}

} // namespace

CameraApprovalNotification::CameraApprovalNotification(SystemExtensionManager& manager, Desktop desktop, QObject* parent)
    : QObject(parent), manager_(manager), desktop_(std::move(desktop)),
      notification_(QStringLiteral("Glimsora"), QCoreApplication::applicationName(), keptNotificationPath()) {
    connect(&manager, &SystemExtensionManager::approvalNeeded, this, &CameraApprovalNotification::notify);
    connect(&manager, &SystemExtensionManager::cameraStateChanged, this, [this] {
        if (needIsOver(manager_.cameraState().condition())) notification_.close();
    });
    connect(&notification_, &windowing::DesktopNotification::shown, this,
            [] { log().notice("Notified: " + title.toStdString()); });
    connect(&notification_, &windowing::DesktopNotification::failed, this,
            &CameraApprovalNotification::notifyThroughTheTray);
    // The user's own request: the password dialog opens at once.
    connect(&notification_, &windowing::DesktopNotification::actionInvoked, &manager, &SystemExtensionManager::install);
}

void CameraApprovalNotification::notify() {
    const bool hasTray = desktop_.hasTray();
    // Nothing else on screen would say so: a login start leaves the window in the task bar.
    if (!hasTray) desktop_.showMainWindow();
    content_ = {
        .title = title,
        .body = "Video apps won't list the Glimsora camera until you allow its module with " +
                QString(sysext::approvalAsksForOwnPassword() ? "your password" : "an administrator's password") + ".",
        .icon = QCoreApplication::applicationName(),
        .actionTitle = QStringLiteral("Approve"),
        .withoutAction = hasTray ? QStringLiteral("Choose \"Install or repair camera\" in Glimsora's tray menu.")
                                 : QStringLiteral("Choose Approve in Glimsora's window."),
    };
    notification_.show(content_);
}

void CameraApprovalNotification::notifyThroughTheTray(const QString& reason) {
    log().notice("The desktop's notification service did not take the notification: " + reason.toStdString());
    if (!desktop_.hasTray()) return;
    desktop_.showTrayMessage(content_.title, content_.body + " " + content_.withoutAction);
    log().notice("Notified: " + title.toStdString());
}

} // namespace glimsora
