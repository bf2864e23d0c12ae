#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

namespace glimsora {

std::optional<ExtensionNotice> extensionNotice(ExtensionHealth health, bool moveFailed) {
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
        return ExtensionNotice{"exclamationmark.triangle.fill", BrandTheme::red(), "Camera install failed",
                               "The Glimsora camera couldn't be installed, so it won't appear in your video apps.",
                               QString("Try again"), ExtensionNoticeAction::install};
    case ExtensionHealth::notInstalled:
        return ExtensionNotice{"video.slash", BrandTheme::orange(), "Camera not installed",
                               "The Glimsora camera isn't installed, so it won't appear in your video apps.",
                               QString("Install camera"), ExtensionNoticeAction::install};
    case ExtensionHealth::notInApplications:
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
