#pragma once

#include "Platform/Capture/CaptureDevice.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pallavorn {

// The daemon's own view of the real cameras. The virtual camera it publishes is never among
// them: capturing from it would feed the camera its own frames.
namespace PallavornCameraDiscovery {

// The real cameras, in the system's order, without ours. Lists them afresh at every call.
std::vector<capture::CaptureDeviceRef> devices();

// The chosen camera when it is there, else a front camera, a camera whose name says front or
// FaceTime, the first camera, then the system's default cameras when they are not ours; none
// when there is no camera.
capture::CaptureDeviceRef preferredCamera(const std::optional<std::string>& cameraID);

// Whether a camera is the one this daemon publishes (by its name or identifier).
bool isOwnVirtualCamera(const capture::CaptureDevice& device);

// The preference of preferredCamera among `devices`, without the system defaults.
capture::CaptureDeviceRef choose(const std::optional<std::string>& cameraID,
                                 const std::vector<capture::CaptureDeviceRef>& devices);

} // namespace PallavornCameraDiscovery

} // namespace pallavorn
