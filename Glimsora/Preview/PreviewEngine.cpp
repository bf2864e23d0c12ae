/*
 * Wraps PreviewEngineCore in a QObject. The core works on its own queues and reports through three
 * sink callbacks. Each callback becomes a queued assignment of a property on this object's thread,
 * followed by that property's signal. Public calls pass straight through to the core, and
 * destruction shuts the core down.
 */
#include "Glimsora/Preview/PreviewEngine.hpp"

#include <QMetaObject>

namespace glimsora {

PreviewEngine::PreviewEngine(PreviewEngineDependencies dependencies, QObject* parent)
    : PreviewEngine(std::move(dependencies), nullptr, parent) {}

std::unique_ptr<PreviewEngine> PreviewEngine::makeForTesting(PreviewEngineDependencies dependencies,
                                                             std::shared_ptr<PreviewLockObserver> lockObserver) {
    // The constructor is private, out of make_unique's reach.
    return std::unique_ptr<PreviewEngine>(new PreviewEngine(std::move(dependencies), std::move(lockObserver), nullptr));
}

PreviewEngine::PreviewEngine(PreviewEngineDependencies dependencies, std::shared_ptr<PreviewLockObserver> lockObserver,
                             QObject* parent)
    : QObject(parent) {
    // The core publishes from any thread; each assignment is queued to this object's (the main)
    // thread. Queued calls of a destroyed object are discarded by Qt.
    PreviewEngineCore::Sinks sinks{
        .status =
            [this](const PreviewStatus& status) {
                // The status is captured by value, since the core's const reference need not
                // outlive the queued call.
                QMetaObject::invokeMethod(
                    this,
                    [this, status] {
                        status_ = status;
                        emit statusChanged();
                    },
                    Qt::QueuedConnection);
            },
        .frame =
            [this](const std::optional<PreviewFrame>& frame) {
                QMetaObject::invokeMethod(
                    this,
                    [this, frame] {
                        frame_ = frame;
                        emit frameChanged();
                    },
                    Qt::QueuedConnection);
            },
        .standInCamera =
            [this](const std::optional<std::string>& name) {
                QMetaObject::invokeMethod(
                    this,
                    [this, name] {
                        if (name == standInCamera_) return;
                        standInCamera_ = name;
                        emit standInCameraChanged();
                    },
                    Qt::QueuedConnection);
            },
    };
    // The core is held by shared_ptr because it hands out shared_from_this and weak_from_this to
    // its queued tasks, relay and watchdog.
    core_ = std::make_shared<PreviewEngineCore>(std::move(dependencies), std::move(sinks), std::move(lockObserver));
}

PreviewEngine::~PreviewEngine() {
    // Clears the sinks under the publish lock, then waits out the start and processing queues. No
    // sink can then queue a call with this object's pointer once destruction goes on.
    core_->shutDown();
}

void PreviewEngine::start(const std::optional<std::string>& cameraID, const FilterSettings& filter) {
    core_->start(cameraID, filter);
}

void PreviewEngine::updateSettings(const FilterSettings& filter) {
    core_->updateSettings(filter);
}

void PreviewEngine::updatePerspectiveStrength(float strength) {
    core_->updatePerspectiveStrength(strength);
}

void PreviewEngine::stop(const std::string& message) {
    core_->stop(message);
}

void PreviewEngine::recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID) {
    core_->recordPreviewOff(filter, cameraID);
}

} // namespace glimsora
