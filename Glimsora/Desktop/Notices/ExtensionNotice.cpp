#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

namespace glimsora {

std::optional<ExtensionNotice> extensionNotice(ExtensionHealth health, bool moveFailed, InstallObstacle obstacle) {
    switch (health) {
    case ExtensionHealth::checking:
    case ExtensionHealth::active:
    case ExtensionHealth::installing:
        return std::nullopt;
    case ExtensionHealth::needsApproval:
        return ExtensionNotice{
            "shield.lefthalf.filled", BrandTheme::orange(), "Approve the camera extension",
            "Glimsora won't appear in your video apps until you allow its camera module with your password.",
            QString("Approve"), ExtensionNoticeAction::openApproval};
    case ExtensionHealth::needsReboot:
        return ExtensionNotice{"arrow.counterclockwise.circle", BrandTheme::orange(), "Restart to finish setup",
                               "Your system finishes installing the Glimsora camera after your next restart.",
                               std::nullopt, ExtensionNoticeAction::none};
    case ExtensionHealth::failed:
        if (obstacle == InstallObstacle::folderNameNotUTF8) {
            return ExtensionNotice{"exclamationmark.triangle.fill", BrandTheme::red(), "Rename Glimsora's folder",
                                   "The camera can't be installed from a folder whose name isn't UTF-8 text. "
                                   "Quit Glimsora, rename its folder in your file manager, then reopen it.",
                                   QString("Show in File Manager"), ExtensionNoticeAction::showInFileManager};
        }
        if (obstacle == InstallObstacle::moduleOfAnotherProgram) {
            return ExtensionNotice{"exclamationmark.triangle.fill", BrandTheme::red(), "Camera install failed",
                                   "Another virtual-camera program loaded the camera module without the Glimsora "
                                   "camera. Quit that program, run \"sudo modprobe -r v4l2loopback\" in a terminal, "
                                   "then try again.",
                                   QString("Try again"), ExtensionNoticeAction::install};
        }
        return ExtensionNotice{"exclamationmark.triangle.fill", BrandTheme::red(), "Camera install failed",
                               "The Glimsora camera couldn't be installed, so it won't appear in your video apps.",
                               QString("Try again"), ExtensionNoticeAction::install};
    case ExtensionHealth::notInstalled:
        return ExtensionNotice{"video.slash", BrandTheme::orange(), "Camera not installed",
                               "The Glimsora camera isn't installed, so it won't appear in your video apps.",
                               QString("Install camera"), ExtensionNoticeAction::install};
    case ExtensionHealth::notInApplications:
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
    return std::nullopt;
}

ExtensionNotice moveProgressNotice(const CopyProgress& progress) {
    return ExtensionNotice{"arrow.down.app", BrandTheme::orange(), "Moving Glimsora to ~/Applications",
                           QString::fromStdString("Copied " + sizeText(progress.bytesCopied) + " of " +
                                                  sizeText(progress.bytesTotal) +
                                                  ". Glimsora reopens from there when the copy is complete."),
                           std::nullopt, ExtensionNoticeAction::none};
}

} // namespace glimsora
