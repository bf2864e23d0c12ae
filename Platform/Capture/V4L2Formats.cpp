#include "Platform/Capture/V4L2Formats.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

namespace capture::v4l2 {

namespace {

// Sizes offered from a stepwise span, where the driver accepts any size on a grid.
constexpr std::array<FrameSize, 15> commonSizes{{
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 360}, {640, 480}, {800, 600}, {960, 540},
    {1024, 768}, {1280, 720}, {1280, 960}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
}};

bool liesOnGrid(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t step) {
    return value >= minimum && value <= maximum && (value - minimum) % std::max<std::uint32_t>(step, 1) == 0;
}

std::vector<FrameSize> sizesOfSpan(const v4l2_frmsize_stepwise& span) {
    std::vector<FrameSize> sizes;
    const auto add = [&](std::uint32_t width, std::uint32_t height) {
        if (width == 0 || height == 0 || width > std::numeric_limits<std::int32_t>::max() ||
            height > std::numeric_limits<std::int32_t>::max()) {
            return;
        }
        const FrameSize size{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) {
            sizes.push_back(size);
        }
    };
    add(span.min_width, span.min_height);
    for (const FrameSize& common : commonSizes) {
        const auto width = static_cast<std::uint32_t>(common.width);
        const auto height = static_cast<std::uint32_t>(common.height);
        if (liesOnGrid(width, span.min_width, span.max_width, span.step_width) &&
            liesOnGrid(height, span.min_height, span.max_height, span.step_height)) {
            add(width, height);
        }
    }
    add(span.max_width, span.max_height);
    std::stable_sort(sizes.begin(), sizes.end(), [](const FrameSize& a, const FrameSize& b) {
        return std::int64_t{a.width} * a.height < std::int64_t{b.width} * b.height;
    });
    return sizes;
}

} // namespace

video::OSType fourCCFromV4L2(std::uint32_t v4l2Code) {
    return __builtin_bswap32(v4l2Code);
}

std::uint32_t v4l2FromFourCC(video::OSType code) {
    return __builtin_bswap32(code);
}

video::MediaTime frameDuration(const v4l2_fract& interval) {
    if (interval.numerator == 0 || interval.denominator == 0) {
        return video::MediaTime::invalid();
    }
    const std::uint32_t divisor = std::gcd(interval.numerator, interval.denominator);
    const std::uint32_t numerator = interval.numerator / divisor;
    const std::uint32_t denominator = interval.denominator / divisor;
    if (denominator > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return video::MediaTime::fromSeconds(static_cast<double>(numerator) / denominator, 1'000'000'000);
    }
    return video::MediaTime::make(numerator, static_cast<std::int32_t>(denominator));
}

v4l2_fract frameInterval(video::MediaTime duration) {
    if (!duration.isValid() || duration.value <= 0 ||
        duration.value > std::numeric_limits<std::uint32_t>::max()) {
        return v4l2_fract{0, 0};
    }
    return v4l2_fract{static_cast<std::uint32_t>(duration.value), static_cast<std::uint32_t>(duration.timescale)};
}

std::vector<FrameSize> frameSizes(const std::vector<v4l2_frmsizeenum>& entries) {
    std::vector<FrameSize> sizes;
    for (const v4l2_frmsizeenum& entry : entries) {
        if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            if (entry.discrete.width > 0 && entry.discrete.height > 0 &&
                entry.discrete.width <= std::numeric_limits<std::int32_t>::max() &&
                entry.discrete.height <= std::numeric_limits<std::int32_t>::max()) {
                sizes.push_back({static_cast<std::int32_t>(entry.discrete.width),
                                 static_cast<std::int32_t>(entry.discrete.height)});
            }
        } else {
            // Stepwise and continuous spans come as a single entry.
            return sizesOfSpan(entry.stepwise);
        }
    }
    return sizes;
}

std::vector<FrameRateRange> frameRateRanges(const std::vector<v4l2_frmivalenum>& entries) {
    std::vector<FrameRateRange> ranges;
    for (const v4l2_frmivalenum& entry : entries) {
        const bool discrete = entry.type == V4L2_FRMIVAL_TYPE_DISCRETE;
        const video::MediaTime shortest = frameDuration(discrete ? entry.discrete : entry.stepwise.min);
        const video::MediaTime longest = frameDuration(discrete ? entry.discrete : entry.stepwise.max);
        if (shortest.isValid() && longest.isValid()) {
            ranges.push_back(frameRateRange(std::min(shortest, longest), std::max(shortest, longest)));
        }
        if (!discrete) {
            break;
        }
    }
    return ranges;
}

} // namespace capture::v4l2
