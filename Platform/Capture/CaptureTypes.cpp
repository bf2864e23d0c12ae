/*
 * Turns the capture enums into their text names, builds frame rate ranges from frame durations,
 * picks a format's fastest frame duration and says which device pixel layouts can be converted.
 */
#include "Platform/Capture/CaptureTypes.hpp"

#include <algorithm>

namespace capture {

const char* devicePositionText(DevicePosition position) {
    switch (position) {
    case DevicePosition::front:
        return "front";
    case DevicePosition::back:
        return "back";
    case DevicePosition::unspecified:
        return "unspecified";
    }
    // Reached only for a value outside the enum's three members.
    return "unknown";
}

const char* deviceTypeIdentifier(DeviceType type) {
    switch (type) {
    case DeviceType::builtInWideAngleCamera:
        return "builtInWideAngleCamera";
    case DeviceType::external:
        return "external";
    }
    // A value outside the enum's two members reads as "external".
    return "external";
}

// Rates are the inverses of the durations, swapped: durations of 1/30 s and 1/15 s give a range of
// 15 to 30 frames per second.
FrameRateRange frameRateRange(video::MediaTime minFrameDuration, video::MediaTime maxFrameDuration) {
    return FrameRateRange{1.0 / maxFrameDuration.seconds(), 1.0 / minFrameDuration.seconds(), minFrameDuration,
                          maxFrameDuration};
}

video::MediaTime fastestFrameDuration(const DeviceFormat& format) {
    // Starting from the invalid time lets the first range's duration replace it.
    video::MediaTime fastest = video::MediaTime::invalid();
    for (const FrameRateRange& range : format.videoSupportedFrameRateRanges) {
        fastest = std::min(fastest, range.minFrameDuration); // an invalid time sorts last
    }
    return fastest;
}

bool isConvertibleMediaSubType(video::OSType mediaSubType) {
    return mediaSubType == kMediaSubTypeYUYV || mediaSubType == kMediaSubTypeNV12 ||
           mediaSubType == kMediaSubTypeMJPEG || mediaSubType == kMediaSubTypeJPEG || mediaSubType == kMediaSubTypeBGRA;
}

} // namespace capture
