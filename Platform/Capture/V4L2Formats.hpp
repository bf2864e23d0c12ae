#pragma once

#include "Platform/Capture/CaptureTypes.hpp"

#include <linux/videodev2.h>

#include <cstdint>
#include <vector>

// Translation between what V4L2 reports about a device and this layer's formats and rates.
namespace capture::v4l2 {

// V4L2 packs a four-character code with the first character in the least significant byte;
// Core Video puts it in the most significant one. These convert between the two, keeping the
// characters: V4L2's YUYV becomes the Core Video code that reads "YUYV".
video::OSType fourCCFromV4L2(std::uint32_t v4l2Code);
std::uint32_t v4l2FromFourCC(video::OSType code);

// A frame interval (seconds per frame) as a media time; invalid when either part is 0.
video::MediaTime frameDuration(const v4l2_fract& interval);
// A frame duration as the interval V4L2 expects.
v4l2_fract frameInterval(video::MediaTime duration);

struct FrameSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The sizes a pixel format offers, from VIDIOC_ENUM_FRAMESIZES. Discrete sizes are taken as
// they come; a stepwise or continuous span becomes its smallest and largest size plus the
// common camera sizes that lie on its grid, smallest first.
std::vector<FrameSize> frameSizes(const std::vector<v4l2_frmsizeenum>& entries);

// The rate ranges of one size, from VIDIOC_ENUM_FRAMEINTERVALS: one fixed-rate range per
// discrete interval, one range from slowest to fastest for a stepwise or continuous span.
// Entries with a zero interval are skipped.
std::vector<FrameRateRange> frameRateRanges(const std::vector<v4l2_frmivalenum>& entries);

} // namespace capture::v4l2
