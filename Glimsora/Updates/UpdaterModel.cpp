#include "Glimsora/Updates/UpdaterModel.hpp"

#include <QMetaObject>

namespace glimsora {

UpdaterModel::UpdaterModel(QObject* parent)
    : UpdaterModel(SoftwareUpdaterConfiguration::standard(), std::make_unique<UpdaterDelegate>(), parent) {}

UpdaterModel::UpdaterModel(SoftwareUpdaterConfiguration configuration,
                           std::unique_ptr<SoftwareUpdaterDelegate> delegate, QObject* parent)
    : QObject(parent),
      delegate_(std::move(delegate)),
      controller_(std::make_unique<SoftwareUpdater>(std::move(configuration), *delegate_)) {
    controller_->startUpdater();
    // The current value and every later one, each delivered by a later turn of the main loop.
    connect(controller_.get(), &SoftwareUpdater::canCheckForUpdatesChanged, this,
            [this] { assignCanCheckForUpdates(controller_->canCheckForUpdates()); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { assignCanCheckForUpdates(controller_->canCheckForUpdates()); }, Qt::QueuedConnection);
}

void UpdaterModel::assignCanCheckForUpdates(bool value) {
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged();
}

} // namespace glimsora
