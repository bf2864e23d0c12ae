#pragma once

#include "Glimsora/Desktop/Tray/TrayIcon.hpp"

#include <functional>

namespace glimsora {

class GlimsoraAppModel;
class SystemExtensionManager;

// The tray icon over the application's objects: its symbol, status and checkmarks follow the
// model, and every pick or action is one call into the model, the extension manager, the update
// check or the application.
class TrayController : public QObject {
public:
    TrayController(GlimsoraAppModel& model, SystemExtensionManager& extensionManager,
                   std::function<void()> checkForUpdates, QObject* parent = nullptr);

    TrayIcon& icon() { return icon_; }
    // Shows the icon; false when the desktop has no tray yet.
    bool show() { return icon_.show(); }

private:
    void refresh();

    GlimsoraAppModel& model_;
    TrayIcon icon_;
};

} // namespace glimsora
