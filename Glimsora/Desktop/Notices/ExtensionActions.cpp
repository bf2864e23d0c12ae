/*
 * Turns a notice's action into a call on the model or on its extension manager. When the model has
 * no manager, the approval, install and move actions do nothing.
 */
#include "Glimsora/Desktop/Notices/ExtensionActions.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include <QPointer>

namespace glimsora {

void moveToApplications(GlimsoraAppModel& model) {
    SystemExtensionManager* manager = model.extensionManager();
    if (!manager) return;
    // The copy runs off the main thread; its outcome arrives once, later.
    QObject::connect(
        manager, &SystemExtensionManager::moveFinished, &model,
        [model = QPointer<GlimsoraAppModel>(&model)](bool moved) {
            if (model && !moved) model->setMoveToApplicationsFailed(true);
        },
        Qt::SingleShotConnection);
    // The handler is connected before the move starts, so it is already in place whenever the
    // outcome is emitted.
    manager->moveToApplications();
}

void performExtensionNoticeAction(ExtensionNoticeAction action, GlimsoraAppModel& model) {
    switch (action) {
    case ExtensionNoticeAction::none:
        return;
    case ExtensionNoticeAction::openApproval:
        // openApproval asks the manager to approve the system part, whereas install, used after a
        // cancel or a failure, requests the whole installation again.
        if (SystemExtensionManager* manager = model.extensionManager()) manager->approveSystemPart();
        return;
    case ExtensionNoticeAction::install:
        if (SystemExtensionManager* manager = model.extensionManager()) manager->install();
        return;
    case ExtensionNoticeAction::moveToApplications:
        moveToApplications(model);
        return;
    case ExtensionNoticeAction::showInFileManager:
        model.revealAppInFileManager();
        return;
    }
}

} // namespace glimsora
