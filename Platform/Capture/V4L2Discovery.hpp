#pragma once

#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Capture/V4L2NodeCache.hpp"

#include <filesystem>
#include <vector>

// Finding the V4L2 cameras of this machine.
namespace capture::v4l2 {

// The /dev/videoN nodes, in number order (capture, metadata and output nodes alike).
std::vector<std::filesystem::path> videoNodePaths();

// Opens the node and tells what it is: the camera there, or why there is none (missing,
// forbidden, no video capture node). Never throws.
NodeReport inspectNode(const std::filesystem::path& path);

// What the process learnt of its nodes, shared by every listing.
NodeCache& sharedNodeCache();

// Every node that opens and captures video, in number order; the others are left out. Only the
// nodes that are new or changed since the last listing are opened.
std::vector<CaptureDeviceRef> captureDevices();

// `denied` when this user may open none of the nodes and at least one refused them for lack of
// permission; `authorized` otherwise. Known nodes are not opened again (see NodeCache).
AuthorizationStatus authorizationStatus(const std::vector<std::filesystem::path>& nodes);

} // namespace capture::v4l2
