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

// What the notice says besides the health.
struct ExtensionNoticeContext {
    // An automatic move into ~/Applications failed earlier in this run.
    bool moveFailed = false;
    // What the user has to change first, which the notice then says instead of offering what
    // cannot help; or that the user canceled the approval.
    InstallObstacle obstacle = InstallObstacle::none;
    // What went wrong, in the user's words, when the installation failed.
    QString failure{};
    // The approval asks for the user's own password, not an administrator's.
    bool ownPassword = true;
};

// The notice for `health`; none while the camera is being checked, installed or is active.
std::optional<ExtensionNotice> extensionNotice(ExtensionHealth health, const ExtensionNoticeContext& context = {});

// The passive notice shown while Glimsora copies itself into ~/Applications.
ExtensionNotice moveProgressNotice(const CopyProgress& progress);

} // namespace glimsora
