#include "PallavornCore/Capture/CameraCapture.hpp"

#include "PallavornCore/Capture/CameraSelection.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"

namespace pallavorn {

namespace {

// Commits a session configuration however the configuring ends.
class ConfigurationScope {
public:
    explicit ConfigurationScope(capture::CaptureSession& session) : session_(session) {
        session_.beginConfiguration();
    }
    ~ConfigurationScope() { commit(); }
    ConfigurationScope(const ConfigurationScope&) = delete;
    ConfigurationScope& operator=(const ConfigurationScope&) = delete;

    void commit() {
        if (!committed_) {
            committed_ = true;
            session_.commitConfiguration();
        }
    }

private:
    capture::CaptureSession& session_;
    bool committed_ = false;
};

} // namespace

CameraCapture::CameraCapture(std::optional<std::string> cameraID, int width, int height, int fps,
                             bool alwaysDiscardsLateVideoFrames)
    : output_(capture::CaptureVideoDataOutput::create()),
      queue_(std::make_shared<foundation::SerialQueue>("Pallavorn.CameraCapture")),
      width_(width),
      height_(height),
      fps_(fps),
      cameraID_(std::move(cameraID)),
      alwaysDiscardsLateVideoFrames_(alwaysDiscardsLateVideoFrames) {}

std::shared_ptr<CameraCapture> CameraCapture::create(std::optional<std::string> cameraID, int width, int height,
                                                     int fps, bool alwaysDiscardsLateVideoFrames) {
    std::shared_ptr<CameraCapture> capture(
        new CameraCapture(std::move(cameraID), width, height, fps, alwaysDiscardsLateVideoFrames));
    // The streaming thread only hands the failure on: the capture may not end there, where its
    // session would wait for that very thread.
    capture->session_.setRuntimeErrorHandler(
        [weak = std::weak_ptr(capture), queue = capture->queue_](const capture::CaptureError& error) {
            queue->async([weak, failure = std::make_exception_ptr(error)] {
                if (auto self = weak.lock()) {
                    if (auto delegate = self->delegate()) {
                        delegate->cameraCapture(*self, failure);
                    }
                }
            });
        });
    return capture;
}

RetouchError CameraCapture::noCameraFound() {
    return RetouchError::modelNotConfigured("No camera device found.");
}

std::shared_ptr<CameraCaptureDelegate> CameraCapture::delegate() const {
    foundation::LockGuard lock(delegateMutex_);
    return delegate_.lock();
}

void CameraCapture::setDelegate(std::weak_ptr<CameraCaptureDelegate> delegate) {
    foundation::LockGuard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void CameraCapture::start() {
    queue_->async([self = shared_from_this()] {
        try {
            self->configureIfNeeded();
            self->session_.startRunning();
        } catch (...) {
            if (auto delegate = self->delegate()) {
                delegate->cameraCapture(*self, std::current_exception());
            }
        }
    });
}

void CameraCapture::stop() {
    queue_->async([self = shared_from_this()] { self->session_.stopRunning(); });
}

void CameraCapture::configureIfNeeded() {
    if (!session_.inputs().empty()) {
        return;
    }
    ConfigurationScope configuration(session_);
    session_.setSessionPreset(capture::SessionPreset::hd1280x720);

    capture::CaptureDeviceRef camera = preferredCamera();
    if (!camera) {
        throw noCameraFound();
    }
    camera_ = camera;

    auto input = capture::CaptureDeviceInput::create(camera); // the layer's error passes through
    if (!session_.canAddInput(input)) {
        throw RetouchError::modelNotConfigured("Could not add camera input.");
    }
    session_.addInput(input);

    output_->setAlwaysDiscardsLateVideoFrames(alwaysDiscardsLateVideoFrames_);
    output_->setVideoSettings({video::kPixelFormat32BGRA, 0, 0});
    output_->setSampleBufferDelegate(weak_from_this(), queue_);
    if (!session_.canAddOutput(output_)) {
        throw RetouchError::modelNotConfigured("Could not add video output.");
    }
    session_.addOutput(output_);

    // Frames are always delivered unmirrored; mirroring is a matter of display.
    if (auto connection = output_->connection(); connection && connection->isVideoMirroringSupported()) {
        connection->setAutomaticallyAdjustsVideoMirroring(false);
        connection->setVideoMirrored(false);
    }

    camera->lockForConfiguration();
    try {
        const auto choice = bestFormatAndFPS(camera->formats(), width_, height_, fps_);
        if (choice) {
            camera->setActiveFormat(choice->format);
            camera->setActiveVideoMinFrameDuration(choice->frameDuration);
            camera->setActiveVideoMaxFrameDuration(choice->frameDuration);
        }
        updateActiveFormatDiagnostics(*camera, choice ? std::optional(choice->fps) : std::nullopt);
    } catch (...) {
        camera->unlockForConfiguration();
        throw;
    }
    configuration.commit();
    camera->unlockForConfiguration();
}

capture::CaptureDeviceRef CameraCapture::preferredCamera() const {
    using capture::DevicePosition;
    using capture::DeviceType;
    const capture::DiscoverySession discovery({DeviceType::builtInWideAngleCamera, DeviceType::external},
                                              DevicePosition::unspecified);
    if (auto camera = matchingCamera(discovery.devices(), cameraID_)) {
        return camera;
    }
    if (auto camera = capture::defaultDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front)) {
        return camera;
    }
    if (!discovery.devices().empty()) {
        return discovery.devices().front();
    }
    if (auto camera = capture::defaultDevice(DeviceType::builtInWideAngleCamera, DevicePosition::unspecified)) {
        return camera;
    }
    return capture::defaultDevice();
}

void CameraCapture::updateActiveFormatDiagnostics(const capture::CaptureDevice& camera,
                                                  std::optional<double> selectedFPS) {
    if (const auto format = camera.activeFormat()) {
        activeFormatWidth_ = format->width;
        activeFormatHeight_ = format->height;
    }
    const video::MediaTime longest = camera.activeVideoMaxFrameDuration();
    if (longest.isValid() && longest.seconds() > 0) {
        activeFPS_ = 1.0 / longest.seconds();
    } else {
        activeFPS_ = selectedFPS.value_or(fps_);
    }
}

void CameraCapture::captureOutput(capture::CaptureVideoDataOutput& /*output*/, const video::SampleBufferRef& sampleBuffer,
                                  capture::CaptureConnection& connection) {
    if (!sampleBuffer || !sampleBuffer->imageBuffer) {
        return;
    }
    publishDiagnosticsIfNeeded(*sampleBuffer->imageBuffer, connection);
    if (auto delegate = this->delegate()) {
        delegate->cameraCapture(*this, sampleBuffer->imageBuffer, sampleBuffer->presentationTimeStamp);
    }
}

void CameraCapture::publishDiagnosticsIfNeeded(const video::PixelBuffer& pixelBuffer,
                                               const capture::CaptureConnection& connection) {
    if (!camera_) {
        return;
    }
    auto diagnostics = CameraSourceContract::diagnostics(
        pixelBuffer, camera_->localizedName(), camera_->uniqueID(), capture::devicePositionText(camera_->position()), width_, height_,
        fps_, activeFormatWidth_, activeFormatHeight_, activeFPS_, connection.isVideoMirrored());
    if (sourceDiagnostics_ == diagnostics) {
        return;
    }
    sourceDiagnostics_ = diagnostics;
    if (auto delegate = this->delegate()) {
        delegate->cameraCapture(*this, *sourceDiagnostics_);
    }
}

} // namespace pallavorn
