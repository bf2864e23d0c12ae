#pragma once

#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"
#include "Glimsora/AppCore/Devices/ExtensionHealth.hpp"

#include <QColor>
#include <QString>

#include <optional>

namespace glimsora {

// What a click on the extension notice does.
enum class ExtensionNoticeAction {
    none,               // a passive notice
    openApproval,       // ask the user to approve loading the camera module
    install,            // request the camera's installation again
    moveToApplications, // copy Glimsora into ~/Applications and reopen it from there
    showInFileManager,  // show Glimsora in the file manager for a manual move
};

// The banner the inspector shows for the camera's installation state.
struct ExtensionNotice {
    QString icon;
    QColor tint;
    QString title;
    QString detail;
    std::optional<QString> actionTitle;
    ExtensionNoticeAction action = ExtensionNoticeAction::none;
};

// The notice for `health`; none while the camera is being checked, installed or is active.
// `moveFailed`: an automatic move into ~/Applications failed earlier in this run. `obstacle`:
// what the user has to change first, which the notice then says instead of offering what cannot
// help.
std::optional<ExtensionNotice> extensionNotice(ExtensionHealth health, bool moveFailed,
                                               InstallObstacle obstacle = InstallObstacle::none);

// The passive notice shown while Glimsora copies itself into ~/Applications.
ExtensionNotice moveProgressNotice(const CopyProgress& progress);

} // namespace glimsora
