/*
 * Builds a fixed 93-point face in frame pixels and a patterned BGRA frame whose pixels follow from
 * their coordinates. landmarks lays an ellipse centred at half the width and 55% of the height and
 * fills every slot with placeholders around it. It then overwrites the jaw and forehead with the
 * shared contour helpers, and adds two eye hexagons, two lip ellipses and two nine-point eye
 * groups. Each later write replaces what an earlier step put at the same index.
 */
#include "PallavornCore/Tracking/SyntheticFace.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"
#include "PallavornCore/Tracking/LandmarkPlaceholders.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace pallavorn::SyntheticFace {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Hexagon corners of an eye in landmark order: outer corner, upper lid, inner corner, lower lid.
constexpr std::array<glm::vec2, 6> eyeHexagon{{{-1, 0}, {-0.42f, -1}, {0.42f, -1}, {1, 0}, {0.42f, 1}, {-0.42f, 1}}};

// Writes hexagon corner k, scaled per axis by halfSize around center, into slot indices[k]. The
// first corner lands halfSize.x left of center at its height.
void placeEye(std::vector<glm::vec2>& points, const std::array<int, 6>& indices, glm::vec2 center,
              glm::vec2 halfSize) {
    for (std::size_t k = 0; k < indices.size(); ++k) {
        points[static_cast<std::size_t>(indices[k])] = center + eyeHexagon[k] * halfSize;
    }
}

// Nine points on an iris-sized ellipse, starting to the right of the centre.
void placeEyeGroup(std::vector<glm::vec2>& points, int firstIndex, glm::vec2 center, glm::vec2 radii) {
    for (int k = 0; k < 9; ++k) {
        // Angles step by 2π/9, so k = 0 sits at angle 0, directly right of the centre. The ninth
        // point stops one step short of closing the loop.
        const float a = (static_cast<float>(k) / 9) * 2 * pi;
        points[static_cast<std::size_t>(firstIndex + k)] = center + glm::vec2(radii.x * std::cos(a), radii.y * std::sin(a));
    }
}

} // namespace

FaceLandmarks landmarks(int frameWidth, int frameHeight) {
    const auto width = static_cast<float>(frameWidth);
    const auto height = static_cast<float>(frameHeight);
    // The face ellipse for a 1920×1080 frame: cx = 960, cy = 594, rx = 326.4, ry = 324.
    const float cx = 0.5f * width;
    const float cy = 0.55f * height;
    const float rx = 0.17f * width;
    const float ry = 0.3f * height;

    // The placeholders come first, so any index not written below keeps a placeholder position.
    // The writes below assume the vector already reaches index 92.
    std::vector<glm::vec2> points = placeholderLandmarks(cx, cy, rx, ry);

    placeHalfEllipseContour(points, cx, cy, rx, ry);
    placeForeheadArc(points, cx, cy, rx, ry);

    // Eyes sit 0.38 rx either side of the centre and 0.08 ry above it. For 1920×1080 the left eye
    // is at about (836.0, 568.1).
    const glm::vec2 leftEye(cx - 0.38f * rx, cy - 0.08f * ry);
    const glm::vec2 rightEye(cx + 0.38f * rx, cy - 0.08f * ry);
    const glm::vec2 eyeHalfSize(0.16f * rx, 0.055f * ry);
    placeEye(points, RetouchGeometry::leftEyeIndices, leftEye, eyeHalfSize);
    placeEye(points, RetouchGeometry::rightEyeIndices, rightEye, eyeHalfSize);

    // The outer lip is 13 points at 48-60 around mouthY, 736.56 for 1080 rows. The inner lip is 7
    // points at 61-67, slightly lower and narrower.
    const float mouthY = cy + 0.44f * ry;
    for (int j = 0; j < 13; ++j) {
        const float a = (static_cast<float>(j) / 13) * 2 * pi;
        points[static_cast<std::size_t>(48 + j)] = {cx + 0.32f * rx * std::cos(a), mouthY + 0.085f * ry * std::sin(a)};
    }
    for (int j = 0; j < 7; ++j) {
        const float a = (static_cast<float>(j) / 7) * 2 * pi;
        points[static_cast<std::size_t>(61 + j)] = {cx + 0.18f * rx * std::cos(a),
                                                     (mouthY + 0.005f * ry) + 0.035f * ry * std::sin(a)};
    }
    // Slots 62 and 66 were set in the loop at angles 2π/7 and 10π/7. They are replaced by points
    // on the centre line just above and below mouthY.
    points[62] = {cx, mouthY - 0.03f * ry};
    points[66] = {cx, mouthY + 0.035f * ry};

    // The eye groups sit on the eyes, like irises.
    const glm::vec2 irisRadii(0.035f * rx, 0.025f * ry);
    // The groups occupy 75-83 and 84-92, which ends the 93-point layout.
    placeEyeGroup(points, 75, leftEye, irisRadii);
    placeEyeGroup(points, 84, rightEye, irisRadii);

    return FaceLandmarks(std::move(points), FaceLandmarkCoordinateSpace::framePixels);
}

video::PixelBufferRef makeBGRA32PixelBuffer(int width, int height) {
    auto [status, buffer] = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA);
    if (status != video::kCVReturnSuccess || !buffer) {
        throw RetouchError::pixelBufferAllocationFailed(status);
    }
    const video::PixelBufferLock lock(*buffer);
    auto* base = lock.data<std::uint8_t>();
    // When the lock yields no base address, the buffer is returned unfilled instead of throwing.
    if (base == nullptr) {
        return buffer;
    }
    for (int y = 0; y < height; ++y) {
        // Rows advance by bytesPerRow, which can exceed width × 4 through padding, so a row's
        // start is not y × width × 4.
        std::uint8_t* row = base + static_cast<std::size_t>(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
            // Example: the pixel at (200, 100) gets B = 300 mod 256 = 44, G = 400 mod 256 = 144
            // and R = 200.
            pixel[0] = static_cast<std::uint8_t>((x + y) % 256);
            pixel[1] = static_cast<std::uint8_t>((2 * x) % 256);
            pixel[2] = static_cast<std::uint8_t>((2 * y) % 256);
            pixel[3] = 255;
        }
    }
    return buffer;
}

} // namespace pallavorn::SyntheticFace
