/*
 * Rebuilds the inspector's extension banner from scratch on every change. It clears the layout,
 * prefers a running move's progress over the notice for the camera's state, and hides itself when
 * neither gives a notice; otherwise it adds a NoticeBanner, plus a CommandCopy when the notice
 * carries a command.
 */
#include "Glimsora/Desktop/Notices/ExtensionNoticeView.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Notices/CommandCopy.hpp"
#include "Glimsora/Desktop/Notices/ExtensionActions.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <QVBoxLayout>

namespace glimsora {

ExtensionNoticeView::ExtensionNoticeView(GlimsoraAppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&model, &GlimsoraAppModel::cameraStateChanged, this, &ExtensionNoticeView::refresh);
    connect(&model, &GlimsoraAppModel::moveToApplicationsFailedChanged, this, &ExtensionNoticeView::refresh);
    refresh();
}

void ExtensionNoticeView::refresh() {
    widgets::clear(*layout_);
    std::optional<ExtensionNotice> notice;
    if (SystemExtensionManager* manager = model_.extensionManager()) {
        // A move, started here or from the call coach, shows how far its copy has come.
        connect(manager, &SystemExtensionManager::moveProgressChanged, this, &ExtensionNoticeView::refresh,
                Qt::UniqueConnection);
        // A move that is under way takes the place of any notice the camera's state would give.
        if (manager->moveProgress()) notice = moveProgressNotice(*manager->moveProgress());
    }
    if (!notice) {
        notice = extensionNotice(model_.cameraState(), {.moveFailed = model_.moveToApplicationsFailed(),
                                                        .ownPassword = sysext::approvalAsksForOwnPassword()});
    }
    setVisible(notice.has_value());
    if (!notice) return;
    std::function<void()> action;
    if (notice->action != ExtensionNoticeAction::none) {
        // The action is captured by value, so the banner's button keeps the action it was built
        // with even after later refreshes.
        action = [this, chosen = notice->action] { performExtensionNoticeAction(chosen, model_); };
    }
    layout_->addWidget(
        new NoticeBanner(notice->icon, notice->tint, notice->title, notice->detail, notice->actionTitle, action));
    // An empty command means the detail names nothing to run, so no copy button is added.
    if (!notice->command.isEmpty()) {
        auto* copy = new CommandCopy(BrandTheme::mute(), this);
        layout_->addWidget(copy);
        copy->setCommand(notice->command);
    }
}

} // namespace glimsora
