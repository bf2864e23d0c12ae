/*
 * Turns meshes and detections into rotated square regions, and maps points between crop and frame.
 * The two region builders feed MeshTracker. CropPlacement::of turns a region into per-pixel step
 * vectors that both sample the crop and, through framePoint, place the model's crop-space output
 * back in the frame.
 */
#include "PallavornCore/Tracking/Roi.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pallavorn {

namespace {

constexpr std::size_t leftEyeOuterCorner = 33;
constexpr std::size_t rightEyeOuterCorner = 263;

} // namespace

float MeshBounds::largerSide() const { return std::max(max.x - min.x, max.y - min.y); }

MeshBounds meshBounds(const std::vector<glm::vec3>& points) {
    constexpr float largest = std::numeric_limits<float>::max();
    // Starts inverted so the first non-NaN value sets both ends. An axis with no usable value
    // keeps min at the float maximum and max at its negative.
    MeshBounds bounds{{largest, largest}, {-largest, -largest}};
    for (const auto& point : points) {
        for (int axis = 0; axis < 2; ++axis) {
            if (!std::isnan(point[axis])) {
                bounds.min[axis] = std::min(bounds.min[axis], point[axis]);
                bounds.max[axis] = std::max(bounds.max[axis], point[axis]);
            }
        }
    }
    return bounds;
}

Roi roiFromMesh(const std::vector<glm::vec3>& points, float expansion, std::optional<glm::vec2> centerOverride) {
    const MeshBounds bounds = meshBounds(points);
    float angle = 0;
    // The angle needs both eye corners; a mesh of 263 points or fewer keeps angle 0.
    if (points.size() > rightEyeOuterCorner) {
        const glm::vec3 eyeLine = points[rightEyeOuterCorner] - points[leftEyeOuterCorner];
        // The angle is atan2 of the corner-to-corner vector. An image-right corner 20 px right and
        // 20 px lower gives π/4, a clockwise tilt on screen.
        angle = std::atan2(eyeLine.y, eyeLine.x);
    }
    return Roi{centerOverride.value_or(bounds.middle()), bounds.largerSide() * expansion, angle};
}

Roi roiFromDetection(const BlazeFaceDetection& detection, int frameWidth, int frameHeight) {
    const auto w = static_cast<float>(frameWidth);
    const auto h = static_cast<float>(frameHeight);
    const glm::vec4& box = detection.box;
    // The box is normalised x, y, width, height, scaled per axis. For example, box (0.25, 0.2,
    // 0.5, 0.3) in a 1280 x 720 frame centres at (640, 252), with side min(640, 216) * 1.5 = 324.
    const glm::vec2 center((box.x + box.z / 2) * w, (box.y + box.w / 2) * h);
    // The detector stretches the frame to its square input, so its box, square there, comes back
    // widened along the frame's longer side: the side the stretch left alone measures the face.
    const float side = std::min(box.z * w, box.w * h) * 1.5f;
    float angle = 0;
    if (detection.keypoints.size() >= 2) {
        const glm::vec2& k0 = detection.keypoints[0];
        const glm::vec2& k1 = detection.keypoints[1];
        // Keypoints are normalised too. The differences are scaled to pixels per axis before
        // atan2, so a non-square frame does not skew the angle.
        angle = std::atan2(k1.y * h - k0.y * h, k1.x * w - k0.x * w);
    }
    return Roi{center, side, angle};
}

CropPlacement CropPlacement::of(const Roi& region, int cropSize) {
    // With side 512, angle 0 and crop 256: s = 2, du = (2, 0), dv = (0, 2), and topLeft is the
    // centre minus (256, 256), half a side back along both axes.
    const float s = region.side / static_cast<float>(cropSize);
    const glm::vec2 along(std::cos(region.angle), std::sin(region.angle));
    const glm::vec2 across(-along.y, along.x);
    return CropPlacement{region.center - (region.side / 2) * (along + across), s * along, s * across, s};
}

glm::vec3 CropPlacement::framePoint(float x, float y, float z, int cropSize, int frameWidth) const {
    const glm::vec2 point = topLeft + x * du + y * dv;
    // Depth is scaled like x, then multiplied by frameWidth / cropSize. With scale 2, crop 256,
    // width 1280 and z 10, it becomes 10 * 2 / 256 * 1280 = 100.
    return {point, z * scale / static_cast<float>(cropSize) * static_cast<float>(frameWidth)};
}

} // namespace pallavorn
