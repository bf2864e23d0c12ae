#include "PallavornCore/Capture/CameraSelection.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pallavorn {

namespace {

struct Candidate {
    const capture::DeviceFormat* format;
    double fps;
    video::MediaTime frameDuration;
    std::int64_t area;
    bool meetsSize;
};

// The range a format would run in: among the ranges that reach down to the requested rate, the
// one reaching highest towards it; failing that, the fastest. Earliest on ties.
const capture::FrameRateRange* chosenRange(const std::vector<capture::FrameRateRange>& ranges, double requested) {
    const capture::FrameRateRange* best = nullptr;
    for (const auto& range : ranges) {
        if (range.minFrameRate <= requested &&
            (best == nullptr || std::min(requested, range.maxFrameRate) > std::min(requested, best->maxFrameRate))) {
            best = &range;
        }
    }
    if (best != nullptr) {
        return best;
    }
    for (const auto& range : ranges) {
        if (best == nullptr || range.maxFrameRate > best->maxFrameRate) {
            best = &range;
        }
    }
    return best;
}

video::MediaTime durationFor(const capture::FrameRateRange& range, double fps) {
    if (fps >= range.maxFrameRate) {
        return range.minFrameDuration;
    }
    if (fps <= range.minFrameRate) {
        return range.maxFrameDuration;
    }
    return video::MediaTime::make(1'000'000, static_cast<std::int32_t>(std::lround(fps * 1'000'000)));
}

} // namespace

std::optional<CameraFormatChoice> bestFormatAndFPS(const std::vector<capture::DeviceFormat>& formats,
                                                   int requestedWidth, int requestedHeight, int requestedFPS) {
    const double requested = requestedFPS;
    std::vector<Candidate> candidates;
    for (const capture::DeviceFormat& format : formats) {
        const capture::FrameRateRange* range = chosenRange(format.videoSupportedFrameRateRanges, requested);
        if (range == nullptr) {
            continue;
        }
        const double fps = std::min(requested, range->maxFrameRate);
        candidates.push_back({&format, fps, durationFor(*range, fps), std::int64_t{format.width} * format.height,
                              format.width >= requestedWidth && format.height >= requestedHeight});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.meetsSize != b.meetsSize) {
            return a.meetsSize;
        }
        if (a.fps != b.fps) {
            return a.fps > b.fps;
        }
        return a.area < b.area;
    });
    if (candidates.empty()) {
        return std::nullopt;
    }
    const Candidate& best = candidates.front();
    return CameraFormatChoice{*best.format, std::max(best.fps, 1.0), best.frameDuration};
}

capture::CaptureDeviceRef matchingCamera(const std::vector<capture::CaptureDeviceRef>& discovered,
                                         const std::optional<std::string>& cameraID) {
    if (cameraID) {
        const auto match = std::find_if(discovered.begin(), discovered.end(),
                                        [&](const auto& device) { return device->uniqueID() == *cameraID; });
        if (match != discovered.end()) {
            return *match;
        }
    }
    const auto front = std::find_if(discovered.begin(), discovered.end(), [](const auto& device) {
        return device->position() == capture::DevicePosition::front;
    });
    if (front != discovered.end()) {
        return *front;
    }
    const auto named = std::find_if(discovered.begin(), discovered.end(), [](const auto& device) {
        const std::string name = foundation::asciiLowercased(device->localizedName());
        return name.find("front") != std::string::npos || name.find("facetime") != std::string::npos;
    });
    return named != discovered.end() ? *named : nullptr;
}

} // namespace pallavorn
