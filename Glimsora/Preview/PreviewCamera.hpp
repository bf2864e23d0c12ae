#pragma once

#include "PallavornCore/Capture/CameraCapture.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glimsora {

// The camera of one preview run, as the engine drives it: started once, stopped once; frames
// and failures reach the delegate on the camera's own queue.
class PreviewCamera {
public:
    virtual ~PreviewCamera() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Opens the camera `cameraID` for a run and hands its frames to `delegate` (held weakly).
using MakePreviewCamera = std::function<std::shared_ptr<PreviewCamera>(
    const std::string& cameraID, std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate)>;

// The library's capture at 1280 x 720 and 30 frames per second, late frames discarded.
std::shared_ptr<PreviewCamera> makeCapturePreviewCamera(const std::string& cameraID,
                                                        std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate);

// The identifiers of the cameras connected now, among those the library's capture chooses from.
std::vector<std::string> connectedCameraIDs();

} // namespace glimsora
