#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pallavorn {

// One sampled crop pixel: its position in the crop and its colour.
struct CropProbeGridSample {
    glm::ivec2 output;
    std::array<std::uint8_t, 4> rgba; // red, green, blue, alpha

    friend bool operator==(const CropProbeGridSample&, const CropProbeGridSample&) = default;
};

// A recorded face crop, read from a crop-probe text so that the engine's crop geometry can be
// compared with a reference.
struct CropProbeCapture {
    glm::ivec2 cropSize{0, 0};
    glm::vec2 textureScale{1, 1};
    float faceCenterMouthWeight = 0;
    FaceLandmarks landmarks; // normalized
    std::vector<CropProbeGridSample> gridSamples;

    // Reads a probe text. Lines may carry a "[...]" log prefix; unknown keys are ignored and
    // unparsable values fall back to defaults. Throws RetouchError::invalidLandmarkCount unless
    // the text yields exactly the 93 landmarks 0 to 92.
    static CropProbeCapture parse(std::string_view text);

    friend bool operator==(const CropProbeCapture&, const CropProbeCapture&) = default;
};

} // namespace pallavorn
