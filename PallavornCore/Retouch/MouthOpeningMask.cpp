#include "PallavornCore/Retouch/MouthOpeningMask.hpp"

#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace pallavorn {

namespace {

namespace Contract = RetouchFieldContract;

constexpr int innerLipFirst = 60, innerLipCount = 8;
constexpr int stepsPerEdge = 4;
constexpr float fadeCropPixels = 1.0f;

using Contour = std::array<glm::vec2, innerLipCount * stepsPerEdge>;

// The contour through the eight inner-lip points as a closed Catmull-Rom curve: the lips' inner
// edge is round between the points, and straight chords would cut off the opening's corners.
Contour smoothContour(const std::vector<glm::vec2>& points) {
    Contour contour;
    const auto at = [&](int i) { return points[std::size_t(innerLipFirst + (i + innerLipCount) % innerLipCount)]; };
    for (int i = 0; i < innerLipCount; ++i) {
        const glm::vec2 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        for (int step = 0; step < stepsPerEdge; ++step) {
            const float t = float(step) / stepsPerEdge, t2 = t * t, t3 = t2 * t;
            contour[std::size_t(i * stepsPerEdge + step)] =
                0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                        (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
        }
    }
    return contour;
}

float distanceToSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
    const glm::vec2 ab = b - a;
    const float length2 = glm::dot(ab, ab);
    const float t = length2 > 0 ? std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + t * ab));
}

// 0 outside the contour (even-odd rule), else the distance to it over the fade, at most 1.
float insideAmount(const Contour& contour, glm::vec2 p) {
    bool inside = false;
    float distance = fadeCropPixels;
    for (std::size_t i = 0, j = contour.size() - 1; i < contour.size(); j = i++) {
        const glm::vec2 a = contour[i], b = contour[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
        distance = std::min(distance, distanceToSegment(p, a, b));
    }
    return inside ? distance / fadeCropPixels : 0.0f;
}

} // namespace

void keepTeethInsideMouthOpening(std::vector<float>& teethField, const FrameGeometry& geometry) {
    constexpr int side = Contract::teethFieldWidth;
    if (teethField.size() != std::size_t(side) * Contract::teethFieldHeight * Contract::channelCount ||
        geometry.cropPoints.size() < std::size_t(innerLipFirst + innerLipCount)) {
        return;
    }
    const Contour contour = smoothContour(geometry.cropPoints);
    glm::vec2 low = contour.front(), high = contour.front();
    for (const glm::vec2 point : contour) {
        low = glm::min(low, point);
        high = glm::max(high, point);
    }
    // Cell (i, j) shows the crop point origin + (i + 0.5, j + 0.5) * scale, as the mouth crop samples it.
    const float scale = float(RetouchGeometry::mouthCropSize) / float(side);
    const glm::vec2 origin = geometry.mouthCenter - 0.5f * float(RetouchGeometry::mouthCropSize);
    for (int j = 0; j < Contract::teethFieldHeight; ++j) {
        for (int i = 0; i < side; ++i) {
            const glm::vec2 p = origin + (glm::vec2(float(i), float(j)) + 0.5f) * scale;
            const bool nearMouth = p.x >= low.x && p.y >= low.y && p.x <= high.x && p.y <= high.y;
            teethField[Contract::valueIndex(side, i, j, Contract::teeth)] *= nearMouth ? insideAmount(contour, p) : 0.0f;
        }
    }
}

} // namespace pallavorn
