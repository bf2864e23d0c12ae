#pragma once

#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"
#include "Glimsora/AppCore/Devices/CameraState.hpp"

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
    // The command that the detail tells the user to run in a terminal, offered for copying; empty
    // when it tells none.
    QString command{};
};

// What the notice says besides the camera's state.
struct ExtensionNoticeContext {
    // An automatic move into ~/Applications failed earlier in this run.
    bool moveFailed = false;
    // The approval asks for the user's own password, not an administrator's.
    bool ownPassword = true;
};

// The notice for the camera's state; none while the camera is being checked, installed or is on.
// What the user has to change first (the state's obstacle) takes the place of an offer that
// cannot help, and a failure says what happened (the state's failure).
std::optional<ExtensionNotice> extensionNotice(const CameraState& camera, const ExtensionNoticeContext& context = {});

// Why the camera failed, in the notice's words, for the windows that tell it besides the notice;
// none unless it failed.
std::optional<QString> cameraFailureReason(const CameraState& camera);

// The passive notice shown while Glimsora copies itself into ~/Applications.
ExtensionNotice moveProgressNotice(const CopyProgress& progress);

} // namespace glimsora
