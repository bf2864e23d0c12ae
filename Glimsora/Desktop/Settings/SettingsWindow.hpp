#pragma once

#include "Glimsora/Desktop/Settings/SettingsView.hpp"

namespace glimsora {

class GlimsoraAppModel;
class SystemExtensionManager;

// The Settings window over the application's model and extension manager: it shows their live
// values and hands every control to them. Escape closes it.
class SettingsWindow : public SettingsView {
public:
    SettingsWindow(GlimsoraAppModel& model, SystemExtensionManager& extensionManager, QWidget* parent = nullptr);

    // Opens the window centred on the active window, or brings it forward when it is open already.
    void present();

private:
    void refresh();

    GlimsoraAppModel& model_;
};

} // namespace glimsora
