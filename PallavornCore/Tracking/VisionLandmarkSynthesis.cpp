/*
 * Fills parts of the 93-point landmark vector from measured outlines, falling back to ellipses
 * around the face centre when an outline is too short. Each fill writes only its own indices into
 * a vector that must already reach every index. applyEyeCalibration transforms all points,
 * measuring the eye slots, so it must run after fillEye.
 */
#include "PallavornCore/Tracking/VisionLandmarkSynthesis.hpp"

#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"
#include "PallavornCore/Tracking/LandmarkPlaceholders.hpp"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pallavorn::VisionLandmarkSynthesis {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A stable sort keeps input order among equal coordinates, so ties pick the same point every time.
std::vector<glm::vec2> sortedBy(const std::vector<glm::vec2>& points, int axis) {
    std::vector<glm::vec2> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), [axis](glm::vec2 a, glm::vec2 b) { return a[axis] < b[axis]; });
    return sorted;
}

} // namespace

glm::vec2 mean(const std::vector<glm::vec2>& points) {
    if (points.empty()) {
        return {0, 0};
    }
    glm::vec2 sum(0, 0);
    for (const glm::vec2 point : points) {
        sum += point;
    }
    return sum / static_cast<float>(points.size());
}

void fillFaceContour(std::vector<glm::vec2>& points, glm::vec2 center, float rx, float ry,
                     const std::vector<glm::vec2>& contour) {
    if (contour.size() >= 4) {
        const auto& jaw = RetouchGeometry::faceContourIndices;
        // Example with 17 jaw indices and a 9-point contour: the divisor is 16 and last is 8. For
        // i = 5, t = 0.3125 and 0.3125 × 8 = 2.5 rounds to contour[3]. The min keeps the index at
        // most last.
        const auto divisor = static_cast<float>(jaw.size() - 1);
        const auto last = static_cast<float>(contour.size() - 1);
        for (std::size_t i = 0; i < jaw.size(); ++i) {
            const float t = static_cast<float>(i) / divisor;
            const auto index = static_cast<std::size_t>(std::min(std::round(t * last), last));
            points[static_cast<std::size_t>(jaw[i])] = contour[index];
        }
    } else {
        placeHalfEllipseContour(points, center.x, center.y, rx, ry);
    }
    // The forehead is always placed geometrically, whether or not a contour was measured.
    placeForeheadArc(points, center.x, center.y, rx, ry);
}

void fillEye(std::vector<glm::vec2>& points, const std::vector<glm::vec2>& loop, const std::array<int, 6>& indices) {
    const glm::vec2 centre = mean(loop);
    std::array<glm::vec2, 6> eye;
    // Every slot starts at the loop's mean, so a one-point loop leaves slots 2 and 5 there.
    eye.fill(centre);
    if (!loop.empty()) {
        const std::vector<glm::vec2> byX = sortedBy(loop, 0);
        const std::vector<glm::vec2> byY = sortedBy(loop, 1);
        const std::size_t last = loop.size() - 1;
        eye[0] = byX.front();
        // Slots 1 and 2 take the two smallest y values and slots 4 and 5 the two largest. One
        // point can fill two slots, as when the leftmost point is also the highest.
        eye[1] = byY[0];
        eye[3] = byX.back();
        eye[4] = byY[last];
        if (loop.size() > 1) {
            eye[2] = byY[1];
            eye[5] = byY[last - 1];
        }
    }
    for (std::size_t k = 0; k < indices.size(); ++k) {
        points[static_cast<std::size_t>(indices[k])] = eye[k];
    }
}

void fillMouth(std::vector<glm::vec2>& points, const std::vector<glm::vec2>& inner,
               const std::vector<glm::vec2>& outer, glm::vec2 center, float rx, float ry) {
    const std::vector<glm::vec2> noPoints;
    // Outlines of fewer than 4 points are swapped for an empty list, which counts as missing.
    const auto& outerLips = outer.size() < 4 ? noPoints : outer;
    const auto& innerLips = inner.size() < 4 ? noPoints : inner;
    const glm::vec2 c = !outerLips.empty() ? mean(outerLips) : !innerLips.empty() ? mean(innerLips) : center;

    std::vector<glm::vec2> all = outerLips;
    all.insert(all.end(), innerLips.begin(), innerLips.end());
    // Without lip points, the extent defaults to 0.4 rx by 0.08 ry around c.
    glm::vec2 minimum(c.x - 0.2f * rx, c.y - 0.04f * ry);
    glm::vec2 maximum(c.x + 0.2f * rx, c.y + 0.04f * ry);
    if (!all.empty()) {
        minimum = maximum = all.front();
        for (const glm::vec2 point : all) {
            minimum = glm::min(minimum, point);
            maximum = glm::max(maximum, point);
        }
    }
    // The extent is floored at 8 by 4 px and then scaled by 0.55. Lips 60 px wide and 20 px tall
    // give r = (33, 11).
    const glm::vec2 r = glm::vec2(std::max(maximum.x - minimum.x, 8.0f), std::max(maximum.y - minimum.y, 4.0f)) * 0.55f;

    for (int j = 0; j < 13; ++j) {
        const float a = (static_cast<float>(j) / 13) * 2 * pi;
        points[static_cast<std::size_t>(48 + j)] = c + glm::vec2(r.x * std::cos(a), r.y * std::sin(a));
    }
    for (int j = 0; j < 7; ++j) {
        const float a = (static_cast<float>(j) / 7) * 2 * pi;
        // The inner ellipse is 0.58 r.x by 0.42 r.y. Slots 62 and 66 are then pulled onto the
        // centre line at 0.35 r.y.
        points[static_cast<std::size_t>(61 + j)] = c + glm::vec2(0.58f * r.x * std::cos(a), 0.42f * r.y * std::sin(a));
    }
    points[62] = {c.x, c.y - 0.35f * r.y};
    points[66] = {c.x, c.y + 0.35f * r.y};
}

void applyEyeCalibration(std::vector<glm::vec2>& points, const EyeCalibration& calibration, glm::vec2 leftLoopMean,
                         glm::vec2 rightLoopMean) {
    if (calibration == EyeCalibration::identity) {
        return;
    }
    const CropEyePair target = calibration.apply(leftLoopMean, rightLoopMean);
    const auto eyeCentre = [&](const std::array<int, 6>& indices) {
        glm::vec2 sum(0, 0);
        for (const int index : indices) {
            sum += points[static_cast<std::size_t>(index)];
        }
        return sum / 6.0f;
    };
    const glm::vec2 left = eyeCentre(RetouchGeometry::leftEyeIndices);
    const glm::vec2 right = eyeCentre(RetouchGeometry::rightEyeIndices);
    const glm::vec2 d = right - left;
    const glm::vec2 dTarget = target.right - target.left;
    // Solves the similarity p ↦ (a·x − b·y, b·x + a·y) that turns d into dTarget. With d = (10, 0)
    // and dTarget = (0, 20), a = 0 and b = 2, a quarter turn with scale 2. The floor on q avoids
    // dividing by zero when the eye centres coincide.
    const float q = std::max(glm::dot(d, d), 1e-6f);
    const float a = glm::dot(d, dTarget) / q;
    const float b = (d.x * dTarget.y - d.y * dTarget.x) / q;
    const auto similarity = [a, b](glm::vec2 p) { return glm::vec2(a * p.x - b * p.y, b * p.x + a * p.y); };
    // The translation puts the left centre on target.left, and the solved rotation and scale then
    // carry the right centre onto target.right.
    const glm::vec2 t = target.left - similarity(left);
    for (glm::vec2& point : points) {
        point = similarity(point) + t;
    }
}

} // namespace pallavorn::VisionLandmarkSynthesis
