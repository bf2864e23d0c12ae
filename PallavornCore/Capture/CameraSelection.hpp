#pragma once

#include "Platform/Capture/CaptureDevice.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pallavorn {

// The device format and frame rate that best match a requested size and rate.
struct CameraFormatChoice {
    capture::DeviceFormat format;
    double fps = 0;
    video::MediaTime frameDuration;
};

// Prefers formats at least as large as the request, then the highest rate up to the requested
// one, then the smallest area; equal candidates keep the device's order. The rate is at least 1.
// Nothing when no format lists a frame-rate range.
std::optional<CameraFormatChoice> bestFormatAndFPS(const std::vector<capture::DeviceFormat>& formats,
                                                   int requestedWidth, int requestedHeight, int requestedFPS);

// The camera a capture asks for among the discovered ones: the one with `cameraID`, else the
// first facing the user, else the first whose name says so ("front", "FaceTime"). Null when
// none of these applies.
capture::CaptureDeviceRef matchingCamera(const std::vector<capture::CaptureDeviceRef>& discovered,
                                         const std::optional<std::string>& cameraID);

} // namespace pallavorn
