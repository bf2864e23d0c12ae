#pragma once

#include "Platform/CameraExtension/StreamFormat.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cstdint>

namespace pallavorn {

// What the virtual camera's stream publishes now: every frame sent has this size and duration.
struct PallavornOutputSelection {
    std::int32_t width = 0;
    std::int32_t height = 0;
    video::MediaTime frameDuration;
    double fps = 0;
    vcam::VideoFormatDescription formatDescription;

    // The size and the duration; the rate and the description follow from them.
    friend bool operator==(const PallavornOutputSelection& a, const PallavornOutputSelection& b) {
        return a.width == b.width && a.height == b.height && a.frameDuration == b.frameDuration;
    }
};

} // namespace pallavorn
