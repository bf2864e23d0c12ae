#include "Glimsora/Preview/PreviewEngineCore.hpp"

#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "Glimsora/Preview/PreviewProcessor.hpp"
#include "Glimsora/Preview/PreviewSettingsStore.hpp"
#include "Glimsora/Preview/PreviewTelemetryClient.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace glimsora {

namespace {

constexpr double stallAfterFrames = 2.0;  // seconds without a frame once frames came
constexpr double stallBeforeFrames = 4.0; // seconds after the start while no frame came

const PreviewStatus startingStatus{PreviewStatusState::starting, "Starting preview", false};
const PreviewStatus runningStatus{PreviewStatusState::running, "Preview running", false};
const PreviewStatus stalledStatus{PreviewStatusState::stalled, "Another app may be using your camera.", false};
const PreviewStatus cameraMissingStatus{PreviewStatusState::error, "No camera found.", false, true};

double now() {
    return PreviewMetrics::steadySeconds();
}

// A camera this user may not open is one the user has not allowed.
bool isAccessDenied(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const capture::CaptureError& captureError) {
        return captureError.code() == capture::CaptureError::Code::accessDenied;
    } catch (...) {
        return false;
    }
}

// No camera to open, or the open one unplugged.
bool isCameraMissing(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const capture::CaptureError& captureError) {
        return captureError.code() == capture::CaptureError::Code::deviceNotFound;
    } catch (const pallavorn::RetouchError& retouchError) {
        return retouchError == pallavorn::CameraCapture::noCameraFound();
    } catch (...) {
        return false;
    }
}

bool isPreviewError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PreviewError&) {
        return true;
    } catch (...) {
        return false;
    }
}

PreviewStatus errorStatus(const std::exception_ptr& error) {
    return {PreviewStatusState::error, describeError(error), isPreviewError(error)};
}

} // namespace

PreviewEngineDependencies PreviewEngineDependencies::standard() {
    return {
        .cameraAuthorization = [] { return capture::authorizationStatus(); },
        .makeCamera = makeCapturePreviewCamera,
        .connectedCameraIDs = glimsora::connectedCameraIDs,
        .modelFolders = previewModelFolders,
        .telemetry = PreviewTelemetryClient::shared(),
    };
}

// Hands one camera's frames, failures and diagnostics to the engine, marked as that camera's.
class PreviewEngineCore::CameraRelay final : public pallavorn::CameraCaptureDelegate {
public:
    explicit CameraRelay(std::weak_ptr<PreviewEngineCore> engine) : engine_(std::move(engine)) {}

    void cameraCapture(pallavorn::CameraCapture& /*capture*/, const video::PixelBufferRef& didOutput,
                       video::MediaTime timestamp) override {
        if (auto engine = engine_.lock()) engine->cameraDelivered(*this, didOutput, timestamp);
    }
    void cameraCapture(pallavorn::CameraCapture& /*capture*/, std::exception_ptr didFail) override {
        if (auto engine = engine_.lock()) engine->cameraFailed(*this, didFail);
    }
    void cameraCapture(pallavorn::CameraCapture& /*capture*/,
                       const pallavorn::CameraSourceDiagnostics& didUpdateSourceDiagnostics) override {
        if (auto engine = engine_.lock()) engine->cameraIdentified(*this, didUpdateSourceDiagnostics);
    }

private:
    std::weak_ptr<PreviewEngineCore> engine_;
};

PreviewEngineCore::PreviewEngineCore(PreviewEngineDependencies dependencies, Sinks sinks,
                                     std::shared_ptr<PreviewLockObserver> lockObserver)
    : dependencies_(std::move(dependencies)), lockObserver_(std::move(lockObserver)), sinks_(std::move(sinks)) {}

PreviewEngineCore::~PreviewEngineCore() = default;

foundation::SerialQueue& PreviewEngineCore::startQueue() {
    static auto* const queue = new foundation::SerialQueue("Glimsora.NativePreview.Start");
    return *queue;
}

void PreviewEngineCore::start(const std::optional<std::string>& cameraID, const FilterSettings& filter) {
    if (!cameraID || cameraID->empty()) {
        publishStatus({PreviewStatusState::idle, "Select a camera to start preview.", false});
        return;
    }
    const std::uint64_t generation = stopCaptureOnly();
    if (dependencies_.telemetry) {
        dependencies_.telemetry->startSession();
    }
    {
        foundation::LockGuard lock(stateLock_);
        telemetryCameraID_ = cameraID;
        telemetryFilter_ = filter;
    }
    publishFrame(std::nullopt);
    publishStatus(startingStatus);
    startQueue().async([self = shared_from_this(), cameraID = *cameraID, filter, generation] {
        self->runStartTask(cameraID, filter, generation);
    });
}

void PreviewEngineCore::ensureCameraAccess() const {
    // Linux never asks the user: a camera is either allowed (or not yet tried) or refused.
    switch (dependencies_.cameraAuthorization()) {
    case capture::AuthorizationStatus::authorized:
    case capture::AuthorizationStatus::notDetermined: return;
    case capture::AuthorizationStatus::denied:
    case capture::AuthorizationStatus::restricted: throw PreviewError::cameraPermissionRequired();
    }
}

void PreviewEngineCore::runStartTask(const std::string& cameraID, const FilterSettings& filter,
                                     std::uint64_t generation) {
    auto isCurrent = [&] {
        foundation::LockGuard lock(stateLock_);
        return generation_ == generation;
    };
    std::shared_ptr<PreviewSettingsStore> settingsStore;
    std::shared_ptr<PreviewProcessor> processor;
    try {
        ensureCameraAccess();
        if (!isCurrent()) {
            return; // superseded before the models load: nothing to build
        }
        float strength = 0;
        {
            foundation::LockGuard lock(stateLock_);
            strength = perspectiveStrength_;
        }
        settingsStore = std::make_shared<PreviewSettingsStore>(filter.nativeSettings(), strength);
        processor = std::make_shared<PreviewProcessor>(settingsStore, dependencies_.modelFolders());
    } catch (...) {
        // A superseded start keeps its failure to itself: the newer start owns the status.
        if (isCurrent()) {
            publishStatus(errorStatus(std::current_exception()));
            publishFrame(std::nullopt);
        }
        return;
    }
    metrics_.reset();
    std::shared_ptr<PreviewCamera> camera;
    {
        foundation::LockGuard lock(stateLock_);
        if (generation_ != generation) {
            return;
        }
        cameraID_ = cameraID;
        settingsStore_ = std::move(settingsStore);
        processor_ = std::move(processor);
        camera = openCameraLocked();
        startWatchdogLocked();
    }
    startCamera(camera);
}

std::shared_ptr<PreviewCamera> PreviewEngineCore::openCameraLocked() {
    cameraRelay_ = std::make_shared<CameraRelay>(weak_from_this());
    cameraMissing_ = false;
    showingStandIn_ = false;
    camera_ = dependencies_.makeCamera(cameraID_, cameraRelay_);
    return camera_;
}

void PreviewEngineCore::startCamera(const std::shared_ptr<PreviewCamera>& camera) {
    // Outside the lock: a camera may report a failure at once, from within its start.
    camera->start();
    bool letGo = false;
    {
        foundation::LockGuard lock(stateLock_);
        letGo = camera_ != camera;
    }
    if (letGo) {
        camera->stop(); // a stop came in before the start: the camera must not run on unowned
    }
}

std::shared_ptr<PreviewCamera> PreviewEngineCore::releaseCameraLocked() {
    cameraRelay_.reset();
    isProcessing_ = false;
    showingStandIn_ = false;
    return std::exchange(camera_, nullptr);
}

void PreviewEngineCore::cameraDelivered(const CameraRelay& relay, const video::PixelBufferRef& pixelBuffer,
                                        video::MediaTime timestamp) {
    std::shared_ptr<PreviewProcessor> processor;
    std::shared_ptr<CameraRelay> current;
    bool busy = false;
    {
        // One step: a camera swap between the test and the mark would leave the mark on the new
        // camera, whose frames would then all be dropped.
        foundation::LockGuard lock(stateLock_);
        if (cameraRelay_.get() != &relay || !processor_) {
            return; // a camera let go, still emptying its queue
        }
        processor = processor_;
        current = cameraRelay_;
        lastFrameAt_ = now();
        busy = isProcessing_;
        isProcessing_ = true;
    }
    metrics_.recordDelivered();
    if (busy) {
        metrics_.recordDropped();
        return;
    }
    processingQueue_.async([weak = weak_from_this(), processor, current, pixelBuffer, timestamp] {
        if (auto self = weak.lock()) {
            self->processFrame(processor, current, pixelBuffer, timestamp);
        }
    });
}

void PreviewEngineCore::processFrame(const std::shared_ptr<PreviewProcessor>& processor,
                                     const std::shared_ptr<CameraRelay>& relay,
                                     const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp) {
    const double t0 = now();
    std::optional<PreviewProcessor::Output> output;
    std::exception_ptr failure;
    try {
        output = processor->process(pixelBuffer, timestamp);
        metrics_.recordProcessed(now() - t0, output->timings);
    } catch (...) {
        failure = std::current_exception();
    }

    std::optional<FilterSettings> filter;
    std::optional<std::string> cameraID;
    float strength = 0;
    {
        // The test and the publication are one step: a stop, a new start or a camera swap lets the
        // camera go before it publishes its own state, which a frame published later would cover.
        foundation::LockGuard publishing(publishMutex_);
        {
            foundation::LockGuard lock(stateLock_);
            if (cameraRelay_ != relay) {
                return; // its camera was let go (a stop, a new start, unplugged): show nothing of it
            }
            isProcessing_ = false;
            filter = telemetryFilter_;
            cameraID = telemetryCameraID_;
            strength = perspectiveStrength_;
        }
        if (failure) {
            publishStatusLocked({PreviewStatusState::error, describeError(failure), false});
            return;
        }
        if (sinks_.frame) {
            sinks_.frame(std::move(output->frame));
        }
        publishStatusIfStateLocked({PreviewStatusState::idle, PreviewStatusState::starting,
                                    PreviewStatusState::stalled, PreviewStatusState::error},
                                   runningStatus, false);
    }
    if (filter && dependencies_.telemetry) {
        dependencies_.telemetry->recordProcessedFrame(*filter, cameraID, output->outputKind, strength);
    }
}

void PreviewEngineCore::cameraFailed(const CameraRelay& relay, const std::exception_ptr& failure) {
    std::shared_ptr<PreviewCamera> missing;
    {
        foundation::LockGuard lock(stateLock_);
        if (cameraRelay_.get() != &relay) {
            return; // the failure of a camera already let go says nothing about the current one
        }
        if (isCameraMissing(failure)) {
            // Let go, so that the watchdog opens the camera afresh once one is connected.
            missing = releaseCameraLocked();
            cameraMissing_ = true;
        }
    }
    if (missing) {
        missing->stop();
        publishStandInCamera(std::nullopt);
        publishStatus(cameraMissingStatus);
    } else if (isAccessDenied(failure)) {
        publishStatus(errorStatus(std::make_exception_ptr(PreviewError::cameraPermissionRequired())));
    } else {
        publishStatus({PreviewStatusState::error, describeError(failure), false});
    }
    publishFrame(std::nullopt);
}

void PreviewEngineCore::cameraIdentified(const CameraRelay& relay,
                                         const pallavorn::CameraSourceDiagnostics& diagnostics) {
    bool standIn = false;
    {
        foundation::LockGuard lock(stateLock_);
        if (cameraRelay_.get() != &relay) {
            return;
        }
        showingStandIn_ = diagnostics.deviceUniqueID != cameraID_;
        standIn = showingStandIn_;
    }
    publishStandInCamera(standIn ? std::optional(diagnostics.deviceName) : std::nullopt);
}

void PreviewEngineCore::startWatchdogLocked() {
    watchdog_ = std::make_unique<foundation::RepeatingTimer>(watchdogQueue_, std::chrono::seconds(1),
                                                             [weak = weak_from_this()] {
                                                                 if (auto self = weak.lock()) {
                                                                     self->watchCamera();
                                                                 }
                                                             });
    captureStartedAt_ = now();
    lastFrameAt_ = 0;
    watchdog_->start();
}

void PreviewEngineCore::watchCamera() {
    checkForStall(now());
    reopenCameraIfBack();
}

void PreviewEngineCore::reopenCameraIfBack() {
    bool waitsForAnyCamera = false;
    std::string cameraID;
    {
        foundation::LockGuard lock(stateLock_);
        if (!cameraMissing_ && !showingStandIn_) {
            return;
        }
        waitsForAnyCamera = cameraMissing_;
        cameraID = cameraID_;
    }
    // The library opens the chosen camera when it is there and another one in its place when not:
    // a missing camera is worth another try once any camera is connected, a stand-in only once the
    // chosen one is back.
    const std::vector<std::string> connected = dependencies_.connectedCameraIDs();
    const bool back = waitsForAnyCamera ? !connected.empty()
                                        : std::find(connected.begin(), connected.end(), cameraID) != connected.end();
    if (!back) {
        return;
    }
    std::shared_ptr<PreviewCamera> replaced;
    std::shared_ptr<PreviewCamera> camera;
    {
        foundation::LockGuard lock(stateLock_);
        if ((!cameraMissing_ && !showingStandIn_) || cameraID_ != cameraID || !processor_) {
            return; // stopped or restarted meanwhile
        }
        replaced = releaseCameraLocked();
        camera = openCameraLocked();
        captureStartedAt_ = now();
        lastFrameAt_ = 0;
    }
    if (replaced) {
        replaced->stop();
    }
    publishStandInCamera(std::nullopt);
    publishFrame(std::nullopt);
    publishStatus(startingStatus);
    startCamera(camera);
}

void PreviewEngineCore::checkForStall(double time) {
    double lastFrameAt = 0;
    double captureStartedAt = 0;
    {
        foundation::LockGuard lock(stateLock_);
        lastFrameAt = lastFrameAt_;
        captureStartedAt = captureStartedAt_;
    }
    const bool stalled = lastFrameAt > 0 ? time - lastFrameAt > stallAfterFrames
                                         : time - captureStartedAt > stallBeforeFrames;
    if (stalled) {
        publishStatusIfState({PreviewStatusState::running, PreviewStatusState::starting}, stalledStatus, true);
    }
}

std::uint64_t PreviewEngineCore::stopCaptureOnly() {
    std::uint64_t generation = 0;
    std::shared_ptr<PreviewCamera> camera;
    std::unique_ptr<foundation::RepeatingTimer> watchdog;
    {
        // One step: a frame of the old camera must not meet the new generation.
        foundation::LockGuard lock(stateLock_);
        generation = ++generation_;
        camera = releaseCameraLocked();
        cameraMissing_ = false;
        processor_.reset();
        settingsStore_.reset();
        telemetryCameraID_.reset();
        telemetryFilter_.reset();
        watchdog = std::move(watchdog_);
    }
    if (camera) {
        camera->stop();
    }
    if (dependencies_.telemetry) {
        dependencies_.telemetry->endSession();
    }
    publishStandInCamera(std::nullopt);
    return generation;
}

void PreviewEngineCore::stop(const std::string& message) {
    stopCaptureOnly();
    publishFrame(std::nullopt);
    publishStatus({PreviewStatusState::idle, message, false});
}

void PreviewEngineCore::shutDown() {
    {
        foundation::LockGuard lock(publishMutex_);
        sinks_ = {};
    }
    stopCaptureOnly();
    // A start still loading its models, or a frame still in the pipeline, would otherwise run on
    // past the engine, even past the end of the process, where the tables and devices it uses are
    // already gone. The camera is stopped, so nothing new is queued; what is queued is superseded.
    startQueue().sync([] {});
    processingQueue_.sync([] {});
}

void PreviewEngineCore::updateSettings(const FilterSettings& filter) {
    std::shared_ptr<PreviewSettingsStore> settingsStore;
    {
        foundation::LockGuard lock(stateLock_);
        settingsStore = settingsStore_;
        telemetryFilter_ = filter;
    }
    if (settingsStore) {
        settingsStore->setBase(filter.nativeSettings());
    }
}

void PreviewEngineCore::updatePerspectiveStrength(float strength) {
    // NaN reads as no correction.
    const float clamped = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    std::shared_ptr<PreviewSettingsStore> settingsStore;
    {
        foundation::LockGuard lock(stateLock_);
        perspectiveStrength_ = clamped;
        settingsStore = settingsStore_;
    }
    if (settingsStore) {
        settingsStore->setPerspectiveStrength(clamped);
    }
}

void PreviewEngineCore::recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID) {
    float strength = 0;
    {
        foundation::LockGuard lock(stateLock_);
        strength = perspectiveStrength_;
    }
    if (dependencies_.telemetry) {
        dependencies_.telemetry->recordPreviewOff(filter, cameraID, strength);
    }
}

void PreviewEngineCore::publishStatus(const PreviewStatus& status) {
    foundation::LockGuard lock(publishMutex_);
    publishStatusLocked(status);
}

void PreviewEngineCore::publishStatusLocked(const PreviewStatus& status) {
    publishedState_ = status.state;
    if (sinks_.status) {
        sinks_.status(status);
    }
}

void PreviewEngineCore::publishFrame(const std::optional<PreviewFrame>& frame) {
    foundation::LockGuard lock(publishMutex_);
    if (sinks_.frame) {
        sinks_.frame(frame);
    }
}

void PreviewEngineCore::publishStandInCamera(const std::optional<std::string>& name) {
    foundation::LockGuard lock(publishMutex_);
    if (sinks_.standInCamera) {
        sinks_.standInCamera(name);
    }
}

void PreviewEngineCore::publishStatusIfState(std::initializer_list<PreviewStatusState> states,
                                             const PreviewStatus& status, bool clearFrame) {
    foundation::LockGuard lock(publishMutex_);
    publishStatusIfStateLocked(states, status, clearFrame);
}

void PreviewEngineCore::publishStatusIfStateLocked(std::initializer_list<PreviewStatusState> states,
                                                   const PreviewStatus& status, bool clearFrame) {
    if (std::find(states.begin(), states.end(), publishedState_) == states.end()) {
        return;
    }
    publishStatusLocked(status);
    if (clearFrame && sinks_.frame) {
        sinks_.frame(std::nullopt);
    }
}

} // namespace glimsora
