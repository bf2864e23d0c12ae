#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraDiscovery.hpp"
#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace pallavorn {

namespace {

using namespace std::chrono_literals;

using Clock = PallavornCameraFrameSource::Clock;

// Seconds since `moment`; infinite for the distant past.
double secondsSince(const std::optional<Clock::time_point>& moment) {
    if (!moment) {
        return std::numeric_limits<double>::infinity();
    }
    return std::chrono::duration<double>(Clock::now() - *moment).count();
}

constexpr double silenceBeforeCards = 2.0;    // seconds without frames before status cards
constexpr double silenceBeforeRebuild = 4.0;  // seconds without frames before a rebuild

// Ends the configuration on every way out, errors included.
class ConfigurationScope {
public:
    explicit ConfigurationScope(capture::CaptureSession& session) : session_(session) {
        session_.beginConfiguration();
    }
    ~ConfigurationScope() { session_.commitConfiguration(); }
    ConfigurationScope(const ConfigurationScope&) = delete;
    ConfigurationScope& operator=(const ConfigurationScope&) = delete;

private:
    capture::CaptureSession& session_;
};

// Holds a camera's configuration lock for the scope.
class DeviceConfigurationLock {
public:
    explicit DeviceConfigurationLock(capture::CaptureDevice& device) : device_(device) {
        device_.lockForConfiguration();
    }
    ~DeviceConfigurationLock() { device_.unlockForConfiguration(); }
    DeviceConfigurationLock(const DeviceConfigurationLock&) = delete;
    DeviceConfigurationLock& operator=(const DeviceConfigurationLock&) = delete;

private:
    capture::CaptureDevice& device_;
};

bool isBusy(const capture::CaptureError& error) {
    return error.code() == capture::CaptureError::Code::deviceBusy;
}

} // namespace

void PallavornCameraFrameSource::attemptCaptureConfiguration() {
    if (modelFailureMessage_) {
        return;
    }
    try {
        configureIfNeeded();
        if (!session_->isRunning()) {
            try {
                session_->startRunning();
            } catch (const capture::CaptureError& error) {
                // A V4L2 camera that another program streams from refuses to start, not to open.
                if (isBusy(error)) {
                    throw CaptureConfigurationError::cameraBusy(error.what());
                }
                throw;
            }
            // A session just started gets its own time to deliver before it counts as silent.
            lastCaptureRebuildAt_ = Clock::now();
        }
        captureFailureStreak_ = 0;
    } catch (const std::exception& error) {
        ++captureFailureStreak_;
        currentIssue_ = captureIssue(error);
        logOnce("Failed to configure capture (attempt " + std::to_string(captureFailureStreak_) +
                "): " + error.what());
    }
}

void PallavornCameraFrameSource::configureIfNeeded() {
    const PallavornControlConfiguration settings = PallavornControlConfigurationStore::shared().current();
    const PallavornOutputSelection output = streamSource_->outputSelection();

    const auto authorization = capture::authorizationStatus();
    if (authorization != capture::AuthorizationStatus::authorized &&
        authorization != capture::AuthorizationStatus::notDetermined) {
        throw CaptureConfigurationError::permissionDenied();
    }
    const capture::CaptureDeviceRef camera = PallavornCameraDiscovery::preferredCamera(settings.capture.cameraID);
    if (!camera) {
        throw CaptureConfigurationError::noCamera();
    }
    // The stream decides size and rate; the settings' capture size plays no part.
    const PallavornCaptureSelection request{camera->uniqueID(), output.width, output.height, output.fps};
    if (!session_->inputs().empty() && configuredCaptureSelection_ == request) {
        return;
    }

    ConfigurationScope scope(*session_);
    for (const auto& input : session_->inputs()) {
        session_->removeInput(input);
    }
    for (const auto& oldOutput : session_->outputs()) {
        session_->removeOutput(oldOutput);
    }
    const auto best = bestFormatAndFPS(camera->formats(), request);

    capture::CaptureDeviceInputRef input;
    try {
        input = capture::CaptureDeviceInput::create(camera);
    } catch (const capture::CaptureError& error) {
        if (isBusy(error)) {
            throw CaptureConfigurationError::cameraBusy(error.what());
        }
        throw CaptureConfigurationError::setup(std::string("Could not open the camera: ") + error.what());
    }
    // The preset is checked against the new camera, so it is set once the input is in.
    if (!session_->canAddInput(input)) {
        throw CaptureConfigurationError::setup("Could not add camera input.");
    }
    session_->addInput(input);
    const capture::SessionPreset preset = sessionPreset(request);
    session_->setSessionPreset(session_->canSetSessionPreset(preset) ? preset : capture::SessionPreset::high);

    output_->setAlwaysDiscardsLateVideoFrames(true);
    output_->setVideoSettings({video::kPixelFormat32BGRA, request.width, request.height});
    output_->setSampleBufferDelegate(weak_from_this(), captureQueue_);
    if (!session_->canAddOutput(output_)) {
        throw CaptureConfigurationError::setup("Could not add camera output.");
    }
    session_->addOutput(output_);
    if (auto connection = output_->connection(); connection && connection->isVideoMirroringSupported()) {
        connection->setAutomaticallyAdjustsVideoMirroring(false);
        connection->setVideoMirrored(false);
    }

    const DeviceConfigurationLock lock(*camera);
    if (best) {
        camera->setActiveFormat(best->format);
        camera->setActiveVideoMaxFrameDuration(best->frameDuration);
        camera->setActiveVideoMinFrameDuration(best->frameDuration);
    }
    configuredCaptureSelection_ = request;
}

CaptureIssue PallavornCameraFrameSource::captureIssue(const std::exception& error) {
    const auto* configuration = dynamic_cast<const CaptureConfigurationError*>(&error);
    if (configuration == nullptr) {
        return CaptureIssue::captureFailure;
    }
    switch (configuration->errorCase()) {
    case CaptureConfigurationError::Case::cameraBusy:
        return CaptureIssue::cameraBusy;
    case CaptureConfigurationError::Case::permissionDenied:
        return CaptureIssue::permissionDenied;
    case CaptureConfigurationError::Case::noCamera:
        return CaptureIssue::noCamera;
    case CaptureConfigurationError::Case::setup:
        break;
    }
    return CaptureIssue::captureFailure;
}

void PallavornCameraFrameSource::scheduleCaptureConfigurationPoll() {
    // 0.25 s while healthy; while configuration keeps failing 0.5 s doubling up to 30 s.
    double delay = 0.25;
    if (captureFailureStreak_ > 0) {
        delay = std::min(std::pow(2.0, std::min(captureFailureStreak_ - 1, 6)) * 0.5, 30.0);
    }
    scheduleWhile(delay, &PallavornCameraFrameSource::shouldPollCaptureConfiguration_,
                  [chain = capturePollChain_](PallavornCameraFrameSource& self) {
                      if (chain != self.capturePollChain_) {
                          return;
                      }
                      self.capturePollTick();
                      self.scheduleCaptureConfigurationPoll();
                  });
}

void PallavornCameraFrameSource::watchForCameraArrivals() {
    try {
        // Holds nothing of the frame source: its thread must never be the one that ends it.
        cameraArrivals_ = std::make_unique<capture::CameraArrivalWatch>(
            [queue = std::weak_ptr(captureQueue_), weak = weak_from_this()] {
                if (const auto captureQueue = queue.lock()) {
                    captureQueue->async([weak] {
                        if (const auto self = weak.lock()) {
                            self->cameraMayHaveArrived();
                        }
                    });
                }
            });
    } catch (const std::system_error& error) {
        logOnce(std::string("Cannot watch for cameras being plugged in; retries alone will find them: ") +
                error.what());
    }
}

// While capture fails, a camera that may have come is tried at once rather than at the next of
// the growing retries, which then start over.
void PallavornCameraFrameSource::cameraMayHaveArrived() {
    if (!shouldPollCaptureConfiguration_ || captureFailureStreak_ == 0) {
        return;
    }
    ++capturePollChain_;
    attemptCaptureConfiguration();
    scheduleCaptureConfigurationPoll();
}

void PallavornCameraFrameSource::scheduleWhile(double seconds, bool PallavornCameraFrameSource::*keepGoing,
                                               std::function<void(PallavornCameraFrameSource&)> tick) {
    captureQueue_->asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
        [weak = weak_from_this(), keepGoing, tick = std::move(tick)] {
            auto self = weak.lock();
            if (self && (*self).*keepGoing) {
                tick(*self);
            }
        });
}

void PallavornCameraFrameSource::capturePollTick() {
    if (!session_->inputs().empty() && secondsSince(lastCapturedFrameAt_) > silenceBeforeRebuild &&
        secondsSince(lastCaptureRebuildAt_) > silenceBeforeRebuild) {
        lastCaptureRebuildAt_ = Clock::now();
        ++captureFailureStreak_;
        if (!currentIssue_) {
            currentIssue_ = CaptureIssue::captureFailure;
        }
        configuredCaptureSelection_.reset();
        session_->stopRunning();
        logOnce("Capture delivered no frames; rebuilding the session (attempt " +
                std::to_string(captureFailureStreak_) + ").");
    }
    attemptCaptureConfiguration();
}

void PallavornCameraFrameSource::scheduleStatusPump() {
    const video::MediaTime duration = streamSource_->outputSelection().frameDuration;
    double period = 1.0 / 30;
    if (duration.isValid() && std::isfinite(duration.seconds()) && duration.seconds() > 0) {
        period = duration.seconds();
    }
    scheduleWhile(period, &PallavornCameraFrameSource::statusPumpActive_, [](PallavornCameraFrameSource& self) {
        self.statusPumpTick();
        self.scheduleStatusPump();
    });
}

void PallavornCameraFrameSource::statusPumpTick() {
    if (secondsSince(lastCapturedFrameAt_) > silenceBeforeCards) {
        const CaptureIssue issue = currentIssue_.value_or(CaptureIssue::captureFailure);
        processQueue_->async([self = shared_from_this(), issue] { self->publishStalledCaptureFrame(issue); });
    }
}

} // namespace pallavorn
