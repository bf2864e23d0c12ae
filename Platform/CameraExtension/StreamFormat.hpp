#pragma once

#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cstdint>
#include <optional>

namespace vcam {

// What every frame of a format looks like: its pixel format and size.
struct VideoFormatDescription {
    video::OSType pixelFormat = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Nothing for a size that is not positive or a pixel format without a known layout.
    static std::optional<VideoFormatDescription> make(video::OSType pixelFormat, std::int32_t width,
                                                      std::int32_t height);

    friend bool operator==(const VideoFormatDescription&, const VideoFormatDescription&) = default;
};

// One format a stream offers: frames of `formatDescription` at any duration between the two.
struct StreamFormat {
    VideoFormatDescription formatDescription;
    video::MediaTime maxFrameDuration;
    video::MediaTime minFrameDuration;

    friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

} // namespace vcam
