/*
 * Owns the delegate and the updater, mirrors canCheckForUpdates for the interface and forwards
 * check results. Scheduled results are held back unless they bring a version not yet announced.
 */
#include "Glimsora/Updates/UpdaterModel.hpp"

#include <QMetaObject>

namespace glimsora {

UpdaterModel::UpdaterModel(QObject* parent)
    : UpdaterModel(SoftwareUpdaterConfiguration::standard(), std::make_unique<UpdaterDelegate>(),
                   foundation::UserDefaults::standard(), parent) {}

UpdaterModel::UpdaterModel(SoftwareUpdaterConfiguration configuration,
                           std::unique_ptr<SoftwareUpdaterDelegate> delegate, foundation::UserDefaults defaults,
                           QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      delegate_(std::move(delegate)),
      controller_(std::make_unique<SoftwareUpdater>(std::move(configuration), *delegate_)) {
    // Starting emits canCheckForUpdatesChanged before the connection below exists, so the queued
    // call after it delivers the starting value.
    controller_->startUpdater();
    // The current value and every later one, each delivered by a later turn of the main loop.
    connect(controller_.get(), &SoftwareUpdater::canCheckForUpdatesChanged, this,
            [this] { assignCanCheckForUpdates(controller_->canCheckForUpdates()); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { assignCanCheckForUpdates(controller_->canCheckForUpdates()); }, Qt::QueuedConnection);
    connect(controller_.get(), &SoftwareUpdater::userCheckStarted, this, &UpdaterModel::checkStarted);
    connect(controller_.get(), &SoftwareUpdater::updateCheckFinished, this, &UpdaterModel::checkFinished);
}

void UpdaterModel::assignCanCheckForUpdates(bool value) {
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged();
}

void UpdaterModel::checkFinished(const UpdateCheckResult& result) {
    // The last announced version is kept in the defaults. Once 1.4.2 was shown, a later scheduled
    // check finding 1.4.2 again stays silent, while a user check still emits it.
    const bool shownBefore = result.update && defaults_.dataValue(announcedVersionKey) == result.update->version;
    if (result.kind == UpdateCheckKind::scheduledInBackground && (!result.update || shownBefore)) return;
    if (result.update && !shownBefore) defaults_.setData(announcedVersionKey, result.update->version);
    emit resultReady(result);
}

} // namespace glimsora
