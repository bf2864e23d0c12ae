#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"

#include <glm/vec2.hpp>

namespace pallavorn {

// A four-number correction of an eye pair: the eye distance is scaled, the eye line turned and
// its midpoint moved along and across the line (in units of the eye distance).
struct EyeCalibration {
    float scale = 1;
    float rollOffsetDeg = 0;
    float midAlong = 0;
    float midPerp = 0;

    static const EyeCalibration identity;
    static const EyeCalibration fitted;

    // The corrected pair. Two coinciding eyes are treated as 1e-6 pixels apart.
    CropEyePair apply(glm::vec2 left, glm::vec2 right) const;

    friend bool operator==(const EyeCalibration&, const EyeCalibration&) = default;
};

inline constexpr EyeCalibration EyeCalibration::identity{1, 0, 0, 0};
inline constexpr EyeCalibration EyeCalibration::fitted{1.03398f, -0.58979f, -0.02229f, 0.00078f};

} // namespace pallavorn
