#pragma once

#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// Where a camera faces. V4L2 does not say, so every Linux camera is `unspecified`.
enum class DevicePosition { unspecified, back, front };

// "unspecified", "back" or "front".
const char* devicePositionText(DevicePosition position);

// The kind of camera. Linux cannot tell a built-in camera from a plugged-in one (both are USB
// video devices), so every camera it finds is `external`.
enum class DeviceType { builtInWideAngleCamera, external };

// The identifier text of a device type: "builtInWideAngleCamera" or "external".
const char* deviceTypeIdentifier(DeviceType type);

// Whether this user may use the cameras at all.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// Frame rates a format supports, with the matching frame durations (a duration is 1 / rate).
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    video::MediaTime minFrameDuration; // the duration at maxFrameRate
    video::MediaTime maxFrameDuration; // the duration at minFrameRate

    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// One way a device can deliver frames: a size, the device's own pixel format and its rates.
// `mediaSubType` is a four-character code as Core Video writes it (most significant byte first),
// so a V4L2 YUYV format reads "YUYV".
struct DeviceFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    video::OSType mediaSubType = 0;
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;

    friend bool operator==(const DeviceFormat&, const DeviceFormat&) = default;
};

// A frame rate range from the shortest and longest frame durations.
FrameRateRange frameRateRange(video::MediaTime minFrameDuration, video::MediaTime maxFrameDuration);

// The duration of the format's fastest rate; invalid for a format without ranges.
video::MediaTime fastestFrameDuration(const DeviceFormat& format);

// The frame layouts this layer can turn into BGRA. V4L2 devices report theirs as V4L2 codes,
// which `fourCCFromV4L2` reads into these; the synthetic photo camera delivers BGRA itself.
inline constexpr video::OSType kMediaSubTypeYUYV = video::fourCC("YUYV");
inline constexpr video::OSType kMediaSubTypeNV12 = video::fourCC("NV12");
inline constexpr video::OSType kMediaSubTypeMJPEG = video::fourCC("MJPG");
inline constexpr video::OSType kMediaSubTypeJPEG = video::fourCC("JPEG");
inline constexpr video::OSType kMediaSubTypeBGRA = video::kPixelFormat32BGRA;

bool isConvertibleMediaSubType(video::OSType mediaSubType);

} // namespace capture
