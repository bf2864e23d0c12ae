/*
 * Maps the camera's installation state to the banner the inspector shows: its icon, tint, title,
 * detail, optional button with its action, and for failures a command to copy. extensionNotice
 * switches on the state's condition; for failed and notInApplications it also weighs the obstacle
 * and whether a move has already failed. cameraFailureReason reuses that notice's detail, and
 * moveProgressNotice builds the passive banner shown while Glimsora copies itself.
 */
#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

namespace glimsora {

namespace {

QString password(const ExtensionNoticeContext& context) {
    // The wording follows the context, so only the approval notices differ between the user's own
    // password and an administrator's.
    return context.ownPassword ? "your password" : "an administrator's password (root's, if your system has one)";
}

} // namespace

std::optional<ExtensionNotice> extensionNotice(const CameraState& camera, const ExtensionNoticeContext& context) {
    const bool moveFailed = context.moveFailed;
    const InstallObstacle obstacle = camera.obstacle;
    switch (camera.condition()) {
    case CameraCondition::checking:
    case CameraCondition::on:
    case CameraCondition::installing:
        return std::nullopt;
    case CameraCondition::needsApproval:
        return ExtensionNotice{"shield.lefthalf.filled", BrandTheme::orange(), "Approve the camera extension",
                               "Glimsora won't appear in your video apps until you allow its camera module with " +
                                   password(context) + ".",
                               QString("Approve"), ExtensionNoticeAction::openApproval};
    // The dialog is the system's, in a window of its own: nothing here can help it along.
    case CameraCondition::waitingForApproval:
        // The passive notices have no button title and the action none, which tells the view to
        // attach no click handler.
        return ExtensionNotice{"shield.lefthalf.filled", BrandTheme::orange(), "Waiting for your approval",
                               "Enter " + password(context) +
                                   " in the system's password dialog to let your video apps list the Glimsora camera.",
                               std::nullopt, ExtensionNoticeAction::none};
    case CameraCondition::approvalCanceled:
        return ExtensionNotice{"shield.lefthalf.filled", BrandTheme::orange(), "Approval canceled",
                               "Glimsora won't appear in your video apps until you allow its camera module. "
                               "Choose Approve when you're ready to enter " + password(context) + ".",
                               QString("Approve"), ExtensionNoticeAction::install};
    case CameraCondition::needsReboot:
        return ExtensionNotice{"arrow.counterclockwise.circle", BrandTheme::orange(), "Restart to finish setup",
                               "Your system finishes installing the Glimsora camera after your next restart.",
                               std::nullopt, ExtensionNoticeAction::none};
    case CameraCondition::failed:
        // The folder-name obstacle comes first, because a retry from a folder name that isn't
        // UTF-8 cannot succeed.
        if (obstacle == InstallObstacle::folderNameNotUTF8) {
            return ExtensionNotice{"exclamationmark.triangle.fill", BrandTheme::red(), "Rename Glimsora's folder",
                                   "The camera can't be installed from a folder whose name isn't UTF-8 text. "
                                   "Quit Glimsora, rename its folder in your file manager, then reopen it.",
                                   QString("Show in File Manager"), ExtensionNoticeAction::showInFileManager};
        }
        // What happened, and for another program's module what to do about it.
        return ExtensionNotice{"exclamationmark.triangle.fill", BrandTheme::red(), "Camera install failed",
                               camera.failure.empty() ? QString("The Glimsora camera couldn't be installed, so it "
                                                                "won't appear in your video apps.")
                                                      : QString::fromStdString(camera.failure),
                               QString("Try again"), ExtensionNoticeAction::install,
                               QString::fromStdString(camera.failureCommand)};
    case CameraCondition::notInstalled:
        return ExtensionNotice{"video.slash", BrandTheme::orange(), "Camera not installed",
                               "The Glimsora camera isn't installed, so it won't appear in your video apps.",
                               QString("Install camera"), ExtensionNoticeAction::install};
    case CameraCondition::notInApplications:
        // The order matters here, because both branches need moveFailed. The outcomes are: no
        // failed move offers the automatic move; a failed move caused by the home-folder obstacle
        // offers to try the move again; any other failed move sends the user to the file manager.
        if (moveFailed && obstacle == InstallObstacle::applicationsRunsNoPrograms) {
            return ExtensionNotice{"arrow.down.app", BrandTheme::orange(), "Your home folder blocks programs",
                                   "Your home folder is mounted so that no program may start from it, and the "
                                   "camera installs only from ~/Applications. Glimsora keeps running from here. "
                                   "Ask your administrator to allow programs in your home folder, then try again.",
                                   QString("Try again"), ExtensionNoticeAction::moveToApplications};
        }
        if (moveFailed) {
            return ExtensionNotice{"arrow.down.app", BrandTheme::orange(), "Move Glimsora to ~/Applications",
                                   "The automatic move didn't work. Quit Glimsora, move it into ~/Applications "
                                   "in your file manager, then reopen it.",
                                   QString("Show in File Manager"), ExtensionNoticeAction::showInFileManager};
        }
        return ExtensionNotice{"arrow.down.app", BrandTheme::orange(), "Move Glimsora to ~/Applications",
                               "Glimsora only installs the camera when it runs from ~/Applications. Glimsora can "
                               "move itself there and reopen.",
                               QString("Move to ~/Applications"), ExtensionNoticeAction::moveToApplications};
    }
    // This is reached only for a condition value outside the listed cases.
    return std::nullopt;
}

std::optional<QString> cameraFailureReason(const CameraState& camera) {
    if (camera.condition() != CameraCondition::failed) return std::nullopt;
    // The dereference holds because every failed branch returns a notice. The default context is
    // fine here, since neither failed text mentions the password.
    return extensionNotice(camera)->detail;
}

ExtensionNotice moveProgressNotice(const CopyProgress& progress) {
    // Both byte counts go through sizeText, so the detail reads as two sizes, for example "Copied
    // 40 MB of 120 MB".
    return ExtensionNotice{"arrow.down.app", BrandTheme::orange(), "Moving Glimsora to ~/Applications",
                           QString::fromStdString("Copied " + sizeText(progress.bytesCopied) + " of " +
                                                  sizeText(progress.bytesTotal) +
                                                  ". Glimsora reopens from there when the copy is complete."),
                           std::nullopt, ExtensionNoticeAction::none};
}

} // namespace glimsora
