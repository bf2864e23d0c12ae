#pragma once

#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <glm/vec2.hpp>

#include <optional>
#include <vector>

namespace pallavorn {

// A source of 68 seed points (frame pixels) for the face regressor.
class FaceRegressorSeedProviding {
public:
    virtual ~FaceRegressorSeedProviding() = default;
    // Nothing when the frame shows no usable face; may throw.
    virtual std::optional<std::vector<glm::vec2>> seed68FramePoints(
        video::PixelBuffer& pixelBuffer, video::MediaTime timestamp,
        const std::optional<std::vector<glm::vec2>>& previousFilteredFirst68) = 0;
};

} // namespace pallavorn
