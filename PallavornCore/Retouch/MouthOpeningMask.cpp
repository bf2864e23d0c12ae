#include "PallavornCore/Retouch/MouthOpeningMask.hpp"

#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/SegmentDistance.hpp"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace pallavorn {

namespace {

namespace Contract = RetouchFieldContract;

constexpr int innerLipFirst = 60, innerLipCount = 8;
// Points of the whole curve, at least: four between each two of eight points, two between each
// two of twenty.
constexpr int leastCurvePoints = 32;
// The teeth amount rises from 0 on the contour to whole this far inside it (crop pixels): the teeth
// model's soft fringe lies on the lips' edge.
constexpr float fadeInside = 1.0f;
// What the teeth model is sure of (from sureTeeth up) may reach this far past the contour, fading
// out: on some faces the landmarks' inner lip lies a few pixels inside the lips' edge.
constexpr float reachBeyondContour = 2.0f;
constexpr float sureTeeth = 0.75f, wholeTeeth = 0.95f;

float smoothstep(float low, float high, float value) {
    const float t = std::clamp((value - low) / (high - low), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

using Contour = std::vector<glm::vec2>;

// A closed Catmull-Rom curve through the points: the lips' inner edge is round between them, and
// straight chords would cut off the opening's corners.
Contour smoothContour(const std::vector<glm::vec2>& points) {
    Contour contour;
    const int count = int(points.size());
    const int steps = (leastCurvePoints + count - 1) / count;
    const auto at = [&](int i) { return points[std::size_t((i + count) % count)]; };
    for (int i = 0; i < count; ++i) {
        const glm::vec2 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        for (int step = 0; step < steps; ++step) {
            const float t = float(step) / float(steps), t2 = t * t, t3 = t2 * t;
            contour.push_back(0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                                      (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3));
        }
    }
    return contour;
}

// The points the opening's contour runs through: the finer contour when the geometry has one,
// else the eight inner-lip landmarks; none when it has neither.
std::vector<glm::vec2> innerLipPoints(const FrameGeometry& geometry) {
    constexpr std::size_t leastFinePoints = 8;
    if (geometry.innerLipContour.size() >= leastFinePoints) {
        return geometry.innerLipContour;
    }
    if (geometry.cropPoints.size() < std::size_t(innerLipFirst + innerLipCount)) {
        return {};
    }
    const auto first = geometry.cropPoints.begin() + innerLipFirst;
    return {first, first + innerLipCount};
}

// The distance from the contour, positive inside (even-odd rule), within -reachBeyondContour and
// fadeInside.
float signedDistance(const Contour& contour, glm::vec2 p) {
    bool inside = false;
    float distance = std::max(reachBeyondContour, fadeInside);
    for (std::size_t i = 0, j = contour.size() - 1; i < contour.size(); j = i++) {
        const glm::vec2 a = contour[i], b = contour[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
        distance = std::min(distance, distanceToSegment(p, a, b));
    }
    return inside ? std::min(distance, fadeInside) : -std::min(distance, reachBeyondContour);
}

} // namespace

void keepTeethInsideMouthOpening(std::vector<float>& teethField, const FrameGeometry& geometry) {
    constexpr int side = Contract::teethFieldWidth;
    const auto points = innerLipPoints(geometry);
    if (teethField.size() != std::size_t(side) * Contract::teethFieldHeight * Contract::channelCount || points.empty()) {
        return;
    }
    const Contour contour = smoothContour(points);
    glm::vec2 low = contour.front(), high = contour.front();
    for (const glm::vec2 point : contour) {
        low = glm::min(low, point - reachBeyondContour);
        high = glm::max(high, point + reachBeyondContour);
    }
    // Cell (i, j) shows the crop point origin + (i + 0.5, j + 0.5) * scale, as the mouth crop samples it.
    const float scale = float(RetouchGeometry::mouthCropSize) / float(side);
    const glm::vec2 origin = geometry.mouthCenter - 0.5f * float(RetouchGeometry::mouthCropSize);
    for (int j = 0; j < Contract::teethFieldHeight; ++j) {
        for (int i = 0; i < side; ++i) {
            const glm::vec2 p = origin + (glm::vec2(float(i), float(j)) + 0.5f) * scale;
            const bool nearMouth = p.x >= low.x && p.y >= low.y && p.x <= high.x && p.y <= high.y;
            const float distance = nearMouth ? signedDistance(contour, p) : -reachBeyondContour;
            float& teeth = teethField[Contract::valueIndex(side, i, j, Contract::teeth)];
            const float inward = std::clamp(distance / fadeInside, 0.0f, 1.0f);
            const float beyond = std::clamp(1.0f + distance / reachBeyondContour, 0.0f, 1.0f);
            const float sure = smoothstep(sureTeeth, wholeTeeth, teeth) * beyond;
            teeth *= std::max(inward, sure);
        }
    }
}

} // namespace pallavorn
