#pragma once

#include "Platform/CameraExtension/StreamFormat.hpp"
#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pallavorn {

// One format the virtual camera offers: a BGRA size with a range of rates.
struct PallavornStreamFormatEntry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Rounded to two decimals.
    double minFPS = 0;
    double maxFPS = 0;
    video::MediaTime minFrameDuration;
    video::MediaTime maxFrameDuration;
    video::MediaTime defaultFrameDuration;
    vcam::VideoFormatDescription formatDescription;
    vcam::StreamFormat streamFormat;

    // The duration to use for a requested one: within the entry's rates, the entry's own limit
    // durations at its ends, the default for an invalid or non-positive request.
    video::MediaTime clampedFrameDuration(video::MediaTime requested) const;
};

// The formats the virtual camera offers for one real camera: its sizes up to 1920x1080 at up to
// 30 frames per second, largest first; one 1920x1080 at 30 entry when nothing fits.
struct PallavornStreamFormatCatalog {
    // The camera the catalog was made from; none without a camera.
    std::optional<std::string> cameraID;
    // An entry's position is the stream's format index.
    std::vector<PallavornStreamFormatEntry> entries;

    std::vector<vcam::StreamFormat> formats() const;

    static PallavornStreamFormatCatalog make(const capture::CaptureDeviceRef& camera);
    // The first entry of each size and rate range, largest area first, then fastest.
    static std::vector<PallavornStreamFormatEntry> dedupe(std::vector<PallavornStreamFormatEntry> entries);
};

} // namespace pallavorn
