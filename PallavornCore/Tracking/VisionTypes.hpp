#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <vector>

// The records of the face-observation source that stands in for the platform's face-rectangle
// and face-landmark requests.
namespace pallavorn::vision {

// A rectangle in normalised image coordinates (0..1) with the origin at the bottom left, y up.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }

    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

// How the image's rows and columns relate to its upright view, with the EXIF values.
enum class ImageOrientation : std::uint32_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

} // namespace pallavorn::vision
