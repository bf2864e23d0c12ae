#include "tools/ResourceImages/MaskImages.hpp"

#include "tools/ResourceImages/Shapes.hpp"

#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <glm/geometric.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>

namespace resource_images {

namespace {

namespace geometry = pallavorn::RetouchGeometry;

constexpr std::array<int, 5> leftBrow{17, 18, 19, 20, 21};
constexpr std::array<int, 5> rightBrow{22, 23, 24, 25, 26};
// The brow landmarks mark each brow's upper edge; the hairs reach some 16 px below it.
constexpr float browMiddleBelowEdge = 8.0f;
constexpr std::array<int, 12> outerLips{48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
constexpr std::array<int, 5> nostrilBase{31, 32, 33, 34, 35};

// A brow's middle line: its landmarks moved down to the middle of its hairs.
Polygon browMiddle(std::span<const int> indices) {
    Polygon line = templatePolygon(indices);
    for (auto& point : line) {
        point.y += browMiddleBelowEdge;
    }
    return line;
}

std::uint8_t byte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Fills an image pixel by pixel from a function of the pixel centre's crop-pixel position.
graphics::Image draw(int width, int height, float cropWidth, float cropHeight,
                     const std::function<std::array<float, 4>(glm::vec2)>& rgba) {
    graphics::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const glm::vec2 point{(x + 0.5f) * cropWidth / width, (y + 0.5f) * cropHeight / height};
            const auto value = rgba(point);
            for (int c = 0; c < 4; ++c) {
                image.pixel(x, y)[c] = byte(value[static_cast<std::size_t>(c)]);
            }
        }
    }
    return image;
}

// Skin = inside the face outline (fading in over 16 px), minus the eyes (kept clear up to 3 px
// beyond the lids, fading back over the next 9 px so that the under-eye stays in), the brows
// (13 px either side of their middle line, from above their upper edge to below their lowest
// hairs, fading over 9 px), the lips (2 px beyond, fading over 7 px)
// and the nostrils (4 px either side of the nostril base, fading over 6 px).
float faceMaskValue(glm::vec2 point) {
    static const Polygon outline = templatePolygon(geometry::skinMaskOutlineIndices);
    static const Polygon leftEye = templatePolygon(geometry::leftEyeIndices);
    static const Polygon rightEye = templatePolygon(geometry::rightEyeIndices);
    static const Polygon brows[2] = {browMiddle(leftBrow), browMiddle(rightBrow)};
    static const Polygon lips = templatePolygon(outerLips);
    static const Polygon nostrils = templatePolygon(nostrilBase);

    float value = smoothstep(0.0f, 16.0f, signedDistanceInside(outline, point));
    for (const auto* eye : {&leftEye, &rightEye}) {
        value *= smoothstep(5.0f, 13.0f, -signedDistanceInside(*eye, point));
    }
    for (const auto& brow : brows) {
        value *= smoothstep(13.0f, 22.0f, distanceToPolyline(brow, point));
    }
    value *= smoothstep(2.0f, 9.0f, -signedDistanceInside(lips, point));
    value *= smoothstep(4.0f, 10.0f, distanceToPolyline(nostrils, point));
    return value;
}

// The open eye: 0 on the lid line rising to 1 at 2.5 px inside, and fading toward both corners
// over a sixth of the eye's width, which spares the pink inner corner. The fade is the same at
// both ends because landmark sources differ in which end of an eye they start from.
float eyeOpacityValue(glm::vec2 point) {
    static const Polygon eyes[2] = {templatePolygon(geometry::leftEyeIndices),
                                    templatePolygon(geometry::rightEyeIndices)};
    float value = 0.0f;
    for (const auto& eye : eyes) {
        // Points 0 and 3 of an eye contour are its corners.
        const float width = glm::distance(eye[0], eye[3]);
        const float cornerDistance = std::min(glm::distance(point, eye[0]), glm::distance(point, eye[3]));
        const float opening = smoothstep(0.0f, 2.5f, signedDistanceInside(eye, point));
        value = std::max(value, opening * smoothstep(0.0f, width / 6.0f, cornerDistance));
    }
    return value;
}

} // namespace

graphics::Image makeSkinMask() {
    return draw(geometry::skinMaskTextureWidth, geometry::skinMaskTextureHeight, 320.0f, 512.0f, [](glm::vec2 point) {
        return std::array<float, 4>{faceMaskValue(point), 0.0f, eyeOpacityValue(point), 1.0f};
    });
}

// An ellipse around the mouth centre, 44 by 28 mouth-crop pixels (wide enough for a broad smile),
// full inside 75 % of its radius and fading to 0 at its edge.
graphics::Image makeTeethWhiteningMask() {
    return draw(128, 128, 128.0f, 128.0f, [](glm::vec2 point) {
        const glm::vec2 d = (point - glm::vec2(64.0f, 64.0f)) / glm::vec2(44.0f, 28.0f);
        const float value = 1.0f - smoothstep(0.75f, 1.0f, glm::length(d));
        return std::array<float, 4>{value, value, value, 1.0f};
    });
}

} // namespace resource_images
