#pragma once

#include <glm/vec4.hpp>

#include <optional>
#include <vector>

namespace pallavorn {

// What a regressor pass used, for inspection.
struct FaceRegressorDebugInfo {
    std::optional<glm::vec4> roi;                   // x, y, size and the scale factor used
    std::optional<std::vector<float>> imageToPatch; // frame-to-patch coefficients a, b, c, d, e, f
    std::optional<std::vector<float>> patchToImage; // patch-to-frame coefficients

    friend bool operator==(const FaceRegressorDebugInfo&, const FaceRegressorDebugInfo&) = default;
};

} // namespace pallavorn
