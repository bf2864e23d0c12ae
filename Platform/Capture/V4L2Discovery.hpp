#pragma once

#include "Platform/Capture/CaptureDevice.hpp"

#include <filesystem>
#include <vector>

// Finding the V4L2 cameras of this machine.
namespace capture::v4l2 {

// The /dev/videoN nodes, in number order (capture, metadata and output nodes alike).
std::vector<std::filesystem::path> videoNodePaths();

// The camera at a node. Throws CaptureError when the node cannot be opened (missing, forbidden)
// or is no video capture node.
CaptureDeviceRef deviceAtNode(const std::filesystem::path& path);

// Every node that opens and captures video, in number order; the others are left out.
std::vector<CaptureDeviceRef> captureDevices();

// `denied` when this user may open none of the nodes and at least one refused them for lack of
// permission; `authorized` otherwise.
AuthorizationStatus authorizationStatus(const std::vector<std::filesystem::path>& nodes);

} // namespace capture::v4l2
