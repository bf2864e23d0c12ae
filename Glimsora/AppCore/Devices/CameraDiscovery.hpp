#pragma once

#include "Glimsora/AppCore/Model/CameraRecords.hpp"
#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Foundation/ISO8601.hpp"

#include <vector>

namespace glimsora {

// One snapshot of the machine's cameras, for the application to offer as sources. The
// product's own virtual camera is listed but never eligible, so that it is not offered as the
// source of its own feed.
namespace CameraDiscovery {

// Lists the cameras afresh with all their formats, summarised per size, and the camera-access
// state. Never fails: without cameras the list is empty.
CameraProbePayload discover();

// The snapshot `discover` makes of these platform cameras, in this order, at `now`.
CameraProbePayload snapshot(const std::vector<capture::CaptureDeviceRef>& devices,
                            capture::AuthorizationStatus authorizationStatus, foundation::Date now);

} // namespace CameraDiscovery

} // namespace glimsora
