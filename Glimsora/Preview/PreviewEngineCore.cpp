#include "Glimsora/Preview/PreviewEngineCore.hpp"

#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "Glimsora/Preview/PreviewProcessor.hpp"
#include "Glimsora/Preview/PreviewSettingsStore.hpp"
#include "Glimsora/Preview/PreviewTelemetryClient.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace glimsora {

namespace {

constexpr double stallAfterFrames = 2.0;  // seconds without a frame once frames came
constexpr double stallBeforeFrames = 4.0; // seconds after the start while no frame came

const PreviewStatus startingStatus{PreviewStatusState::starting, "Starting preview", false};
const PreviewStatus runningStatus{PreviewStatusState::running, "Preview running", false};
const PreviewStatus stalledStatus{PreviewStatusState::stalled, "Another app may be using your camera.", false};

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
        .modelFolders = previewModelFolders,
        .telemetry = PreviewTelemetryClient::shared(),
    };
}

PreviewEngineCore::PreviewEngineCore(PreviewEngineDependencies dependencies, Sinks sinks)
    : dependencies_(std::move(dependencies)), sinks_(std::move(sinks)) {}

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
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(stateLock_);
        generation = ++generation_;
    }
    stopCaptureOnly();
    if (dependencies_.telemetry) {
        dependencies_.telemetry->startSession();
    }
    {
        std::lock_guard lock(stateLock_);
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
        std::lock_guard lock(stateLock_);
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
            std::lock_guard lock(stateLock_);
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
    std::lock_guard lock(stateLock_);
    if (generation_ != generation) {
        return;
    }
    camera_ = dependencies_.makeCamera(cameraID, weak_from_this());
    settingsStore_ = std::move(settingsStore);
    processor_ = std::move(processor);
    // Started under the lock, so that a stop cannot slip in between and leave the camera running.
    camera_->start();
    startWatchdogLocked();
}

void PreviewEngineCore::cameraCapture(pallavorn::CameraCapture& /*capture*/, const video::PixelBufferRef& didOutput,
                                      video::MediaTime timestamp) {
    std::shared_ptr<PreviewProcessor> processor;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(stateLock_);
        processor = processor_;
        generation = generation_;
    }
    if (!processor) {
        return;
    }
    metrics_.recordDelivered();
    bool busy = false;
    {
        std::lock_guard lock(stateLock_);
        lastFrameAt_ = now();
        busy = isProcessing_;
        isProcessing_ = true;
    }
    if (busy) {
        metrics_.recordDropped();
        return;
    }
    processingQueue_.async([weak = weak_from_this(), processor, didOutput, timestamp, generation] {
        if (auto self = weak.lock()) {
            self->processFrame(processor, didOutput, timestamp, generation);
        }
    });
}

void PreviewEngineCore::processFrame(const std::shared_ptr<PreviewProcessor>& processor,
                                     const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp,
                                     std::uint64_t generation) {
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
        std::lock_guard lock(stateLock_);
        if (generation_ != generation) {
            return; // the run this frame belongs to was stopped or replaced: show nothing of it
        }
        isProcessing_ = false;
        filter = telemetryFilter_;
        cameraID = telemetryCameraID_;
        strength = perspectiveStrength_;
    }
    if (failure) {
        publishStatus({PreviewStatusState::error, describeError(failure), false});
        return;
    }
    publishFrame(std::move(output->frame));
    if (filter && dependencies_.telemetry) {
        dependencies_.telemetry->recordProcessedFrame(*filter, cameraID, output->outputKind, strength);
    }
    publishStatusIfState({PreviewStatusState::idle, PreviewStatusState::starting, PreviewStatusState::stalled,
                          PreviewStatusState::error},
                         runningStatus, false);
}

void PreviewEngineCore::cameraCapture(pallavorn::CameraCapture& /*capture*/, std::exception_ptr didFail) {
    if (isAccessDenied(didFail)) {
        publishStatus(errorStatus(std::make_exception_ptr(PreviewError::cameraPermissionRequired())));
    } else {
        publishStatus({PreviewStatusState::error, describeError(didFail), false});
    }
    publishFrame(std::nullopt);
}

void PreviewEngineCore::startWatchdogLocked() {
    watchdog_ = std::make_unique<foundation::RepeatingTimer>(watchdogQueue_, std::chrono::seconds(1),
                                                             [weak = weak_from_this()] {
                                                                 if (auto self = weak.lock()) {
                                                                     self->checkForStall();
                                                                 }
                                                             });
    captureStartedAt_ = now();
    lastFrameAt_ = 0;
    watchdog_->start();
}

void PreviewEngineCore::checkForStall() {
    const double time = now();
    double lastFrameAt = 0;
    double captureStartedAt = 0;
    {
        std::lock_guard lock(stateLock_);
        lastFrameAt = lastFrameAt_;
        captureStartedAt = captureStartedAt_;
    }
    const bool stalled = lastFrameAt > 0 ? time - lastFrameAt > stallAfterFrames
                                         : time - captureStartedAt > stallBeforeFrames;
    if (stalled) {
        publishStatusIfState({PreviewStatusState::running, PreviewStatusState::starting}, stalledStatus, true);
    }
}

void PreviewEngineCore::stopCaptureOnly() {
    std::shared_ptr<PreviewCamera> camera;
    std::unique_ptr<foundation::RepeatingTimer> watchdog;
    {
        std::lock_guard lock(stateLock_);
        camera = std::move(camera_);
        camera_.reset();
        processor_.reset();
        settingsStore_.reset();
        isProcessing_ = false;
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
}

void PreviewEngineCore::stop(const std::string& message) {
    {
        std::lock_guard lock(stateLock_);
        ++generation_;
    }
    stopCaptureOnly();
    publishFrame(std::nullopt);
    publishStatus({PreviewStatusState::idle, message, false});
}

void PreviewEngineCore::shutDown() {
    {
        std::lock_guard lock(publishMutex_);
        sinks_ = {};
    }
    {
        std::lock_guard lock(stateLock_);
        ++generation_;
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
        std::lock_guard lock(stateLock_);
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
        std::lock_guard lock(stateLock_);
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
        std::lock_guard lock(stateLock_);
        strength = perspectiveStrength_;
    }
    if (dependencies_.telemetry) {
        dependencies_.telemetry->recordPreviewOff(filter, cameraID, strength);
    }
}

void PreviewEngineCore::publishStatus(const PreviewStatus& status) {
    std::lock_guard lock(publishMutex_);
    publishedState_ = status.state;
    if (sinks_.status) {
        sinks_.status(status);
    }
}

void PreviewEngineCore::publishFrame(const std::optional<PreviewFrame>& frame) {
    std::lock_guard lock(publishMutex_);
    if (sinks_.frame) {
        sinks_.frame(frame);
    }
}

void PreviewEngineCore::publishStatusIfState(std::initializer_list<PreviewStatusState> states,
                                             const PreviewStatus& status, bool clearFrame) {
    std::lock_guard lock(publishMutex_);
    if (std::find(states.begin(), states.end(), publishedState_) == states.end()) {
        return;
    }
    publishedState_ = status.state;
    if (sinks_.status) {
        sinks_.status(status);
    }
    if (clearFrame && sinks_.frame) {
        sinks_.frame(std::nullopt);
    }
}

} // namespace glimsora
