#pragma once

#include "Platform/WindowSystem/DesktopNotification.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace glimsora {

class SystemExtensionManager;

// Tells the user, once per need, that the camera's module waits for their approval (a start found
// the camera gone, as after a restart): a desktop notification whose "Approve" opens the password
// dialog, or the tray icon's message where no notification service runs. Without a tray the main
// window comes forward too, with its notice. The notification goes once the need has (the dialog
// opened, the camera back, or removed) and when Glimsora quits; one that a killed Glimsora left
// behind is the next start's to replace or take off. A notification server that starts, or
// restarts, while the need lasts is told of it.
class CameraApprovalNotification : public QObject {
public:
    // The parts of the desktop the notification may use.
    struct Desktop {
        // Whether a tray shows Glimsora's icon now.
        std::function<bool()> hasTray;
        // A message from the tray icon: its title and text.
        std::function<void(const QString&, const QString&)> showTrayMessage;
        std::function<void()> showMainWindow;
    };

    CameraApprovalNotification(SystemExtensionManager& manager, Desktop desktop, QObject* parent = nullptr);

    // At the end of the quit: gives the notification until `deadline` to go from the screen.
    void finishWithdrawing(std::chrono::steady_clock::time_point deadline) { notification_.finishWithdrawing(deadline); }

private:
    void notify();
    // Where the notification service is not there: the tray's message, when there is a tray.
    void notifyThroughTheTray(const QString& reason);

    SystemExtensionManager& manager_;
    Desktop desktop_;
    windowing::NotificationContent content_;
    windowing::DesktopNotification notification_;
};

} // namespace glimsora
