#pragma once

#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"
#include "Platform/Capture/CaptureSession.hpp"
#include "Platform/Capture/CaptureTypes.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace pallavorn {

// The camera format and rate that best meet a request.
struct CaptureFormatChoice {
    capture::DeviceFormat format;
    double fps = 0;
    video::MediaTime frameDuration;
};

// The format of exactly the requested size when there is one, then the one whose rate comes
// closest, then the one whose area comes closest; none when no format has a frame-rate range.
std::optional<CaptureFormatChoice> bestFormatAndFPS(const std::vector<capture::DeviceFormat>& formats,
                                                    const PallavornCaptureSelection& request);

// The range's own limit durations at its limit rates, else 1/fps in microsecond ticks.
video::MediaTime frameDuration(const capture::FrameRateRange& range, double fps);

// The preset of the requested size when there is one, else `high`.
capture::SessionPreset sessionPreset(const PallavornCaptureSelection& request);

} // namespace pallavorn
