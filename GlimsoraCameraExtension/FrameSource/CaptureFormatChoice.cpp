#include "GlimsoraCameraExtension/FrameSource/CaptureFormatChoice.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn {

namespace {

struct Candidate {
    CaptureFormatChoice choice;
    bool exact = false;
    double rateDistance = 0;
    double areaDistance = 0;
};

// The range that gets closest to the requested rate from below; failing that, the fastest. A
// later range replaces the pick only when strictly better.
const capture::FrameRateRange* bestRange(const std::vector<capture::FrameRateRange>& ranges, double fps) {
    const capture::FrameRateRange* pick = nullptr;
    double pickRate = 0;
    for (const auto& range : ranges) {
        if (range.minFrameRate <= fps) {
            const double reachable = std::min(fps, range.maxFrameRate);
            if (pick == nullptr || reachable > pickRate) {
                pick = &range;
                pickRate = reachable;
            }
        }
    }
    if (pick != nullptr) {
        return pick;
    }
    for (const auto& range : ranges) {
        if (pick == nullptr || range.maxFrameRate > pick->maxFrameRate) {
            pick = &range;
        }
    }
    return pick;
}

} // namespace

video::MediaTime frameDuration(const capture::FrameRateRange& range, double fps) {
    if (std::abs(fps - range.maxFrameRate) < 0.01) {
        return range.minFrameDuration;
    }
    if (std::abs(fps - range.minFrameRate) < 0.01) {
        return range.maxFrameDuration;
    }
    return video::MediaTime::make(1'000'000, static_cast<std::int32_t>(std::lround(fps * 1'000'000)));
}

std::optional<CaptureFormatChoice> bestFormatAndFPS(const std::vector<capture::DeviceFormat>& formats,
                                                    const PallavornCaptureSelection& request) {
    std::vector<Candidate> candidates;
    const double requestedArea = static_cast<double>(request.width) * request.height;
    for (const auto& format : formats) {
        const capture::FrameRateRange* range = bestRange(format.videoSupportedFrameRateRanges, request.fps);
        if (range == nullptr) {
            continue;
        }
        const double fps = std::min(std::max(range->minFrameRate, request.fps), range->maxFrameRate);
        Candidate candidate;
        candidate.choice = CaptureFormatChoice{format, fps, frameDuration(*range, fps)};
        candidate.exact = format.width == request.width && format.height == request.height;
        candidate.rateDistance = std::abs(fps - request.fps);
        candidate.areaDistance = std::abs(static_cast<double>(format.width) * format.height - requestedArea);
        candidates.push_back(std::move(candidate));
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.exact != b.exact) {
            return a.exact;
        }
        if (a.rateDistance != b.rateDistance) {
            return a.rateDistance < b.rateDistance;
        }
        return a.areaDistance < b.areaDistance;
    });
    CaptureFormatChoice best = candidates.front().choice;
    best.fps = std::max(best.fps, 1.0);
    return best;
}

capture::SessionPreset sessionPreset(const PallavornCaptureSelection& request) {
    if (request.width == 1920 && request.height == 1080) {
        return capture::SessionPreset::hd1920x1080;
    }
    if (request.width == 1280 && request.height == 720) {
        return capture::SessionPreset::hd1280x720;
    }
    return capture::SessionPreset::high;
}

} // namespace pallavorn
