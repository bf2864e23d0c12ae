/*
 * Adapts the library's camera capture to the engine's start/stop camera interface, and lists the
 * connected cameras through device discovery.
 */
#include "Glimsora/Preview/PreviewCamera.hpp"

#include "Platform/Capture/DeviceDiscovery.hpp"

namespace glimsora {

namespace {

class CapturePreviewCamera final : public PreviewCamera {
public:
    explicit CapturePreviewCamera(std::shared_ptr<pallavorn::CameraCapture> capture) : capture_(std::move(capture)) {}
    void start() override { capture_->start(); }
    void stop() override { capture_->stop(); }

private:
    std::shared_ptr<pallavorn::CameraCapture> capture_;
};

} // namespace

std::shared_ptr<PreviewCamera> makeCapturePreviewCamera(const std::string& cameraID,
                                                        std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
    auto capture = pallavorn::CameraCapture::create(cameraID, 1280, 720, 30, true);
    // The delegate is attached before the wrapper exists, so the engine cannot start the camera
    // before frames and failures have somewhere to go.
    capture->setDelegate(std::move(delegate));
    return std::make_shared<CapturePreviewCamera>(std::move(capture));
}

std::vector<std::string> connectedCameraIDs() {
    // Built-in wide-angle and external cameras at any position. An empty result is what the engine
    // reads as no camera connected.
    const capture::DiscoverySession discovery({capture::DeviceType::builtInWideAngleCamera, capture::DeviceType::external},
                                              capture::DevicePosition::unspecified);
    std::vector<std::string> identifiers;
    for (const auto& camera : discovery.devices()) {
        identifiers.push_back(camera->uniqueID());
    }
    return identifiers;
}

} // namespace glimsora
