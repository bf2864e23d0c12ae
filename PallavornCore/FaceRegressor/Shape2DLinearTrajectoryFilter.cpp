/*
 * Smooths each landmark over time by fitting a straight-line trajectory to its discounted past
 * measurements. Each state record holds the weighted sums of that fit. updatePoint predicts from
 * those sums and measures how far the new measurement lies from the prediction, using the
 * measurement's own covariance. It turns that distance into a discount alpha, then ages the stored
 * sums and folds the sample in. update does this for every landmark in order and stores the new
 * states, so the measurements must match the state records one for one.
 */
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilter.hpp"

#include <cmath>
#include <limits>

namespace pallavorn {

namespace {

// This is added to the determinant and to both sides of the ratio in canonicalize, so a zero
// determinant or a diagonal covariance never gives 0 / 0.
constexpr float smallestNormal = std::numeric_limits<float>::min(); // 1.1754944e-38

// The measurement's covariance diagonalised by the rotation (rot0, rot1): the variances along the
// rotated axes, where the covariance is 0.
struct CanonicalCovariance {
    float varianceX = 0;
    float varianceY = 0;
    float rot0 = 1;
    float rot1 = 0;
};

CanonicalCovariance canonicalize(const Shape2DFilterMeasurementRecord& m) {
    const float h = (m.varianceX - m.varianceY) * 0.5f;
    // e is half the absolute cosine of twice the rotation angle that diagonalises the covariance,
    // and rot0 and the signed g are that angle's cosine and sine. Example: variances 4 and 1 with
    // covariance 0 give h = 1.5 and e = 0.5, so rot0 = 1 and rot1 = 0. The returned variances stay
    // 4 and 1. With h = 0 and covariance 0, smallestNormal makes the ratio 1, so e is still 0.5.
    const float e = 0.5f * std::sqrt((h * h + smallestNormal) / (h * h + smallestNormal + m.covarianceXY * m.covarianceXY));
    const float rot0 = std::sqrt(0.5f + e);
    const float g = std::sqrt(0.5f - e);
    const float rot1 = h * -m.covarianceXY < 0 ? -g : g;
    const float cross = 2 * rot0 * rot1 * m.covarianceXY;
    return {(0.5f + e) * m.varianceX + (0.5f - e) * m.varianceY - cross,
            (0.5f + e) * m.varianceY + (0.5f - e) * m.varianceX + cross, rot0, rot1};
}

} // namespace

Shape2DLinearTrajectoryFilterError Shape2DLinearTrajectoryFilterError::invalidMeasurementCount(std::int64_t expected,
                                                                                               std::int64_t got) {
    return {Case::invalidMeasurementCount, {expected, got},
            "Expected " + std::to_string(expected) + " Shape2D filter measurement records, got " + std::to_string(got) +
                "."};
}

Shape2DLinearTrajectoryFilter::Shape2DLinearTrajectoryFilter(const Shape2DFilterParameters& parameters,
                                                             std::vector<Shape2DFilterStateRecord> stateRecords)
    : parameters_(parameters), stateRecords_(std::move(stateRecords)) {}

glm::vec2 Shape2DLinearTrajectoryFilter::predictedPoint(const Shape2DFilterStateRecord& s) {
    // The ridge on c2 and smallestNormal on det keep the fit solvable with a single sample, where
    // c1 = c2 = c5 = 0. For example, c0 = 1 and c3 = x give a prediction of x.
    const float ridgedC2 = s.c2 + 1e-6f;
    const float det = s.c0 * ridgedC2 - s.c1 * s.c1 + smallestNormal;
    // The first bracket is the slope times det, the second the intercept times det: the line at t = 1.
    const float x = ((s.c0 * s.c5 - s.c1 * s.c3) + (ridgedC2 * s.c3 - s.c1 * s.c5)) / det;
    const float y = ((s.c0 * s.c6 - s.c1 * s.c4) + (ridgedC2 * s.c4 - s.c1 * s.c6)) / det;
    return {x, y};
}

Shape2DFilterPointUpdate Shape2DLinearTrajectoryFilter::updatePoint(const Shape2DFilterStateRecord& state,
                                                                    const Shape2DFilterMeasurementRecord& measurement,
                                                                    const Shape2DFilterParameters& parameters,
                                                                    float globalDistance) {
    const glm::vec2 predicted = predictedPoint(state);
    const CanonicalCovariance canonical = canonicalize(measurement);
    const glm::vec2 residual(measurement.x - predicted.x, measurement.y - predicted.y);
    const float r1 = residual.x * canonical.rot0 - residual.y * canonical.rot1;
    const float r2 = residual.x * canonical.rot1 + residual.y * canonical.rot0;
    // This is the squared Mahalanobis distance: the residual is rotated onto the covariance axes,
    // and each component is divided by its own variance.
    float distance = r1 * r1 / canonical.varianceX + r2 * r2 / canonical.varianceY;
    // globalDistanceBlend mixes the point's own distance with the frame-wide one: 0 keeps this
    // point's distance and 1 takes globalDistance.
    distance = distance + (globalDistance - distance) * parameters.globalDistanceBlend;

    // A larger distance gives a smaller alpha, so a surprising measurement discounts the history
    // faster. Distance 0 gives alpha 1 before clamping. The two checks then clamp alpha into [1 -
    // alphaLowMargin, 1 - alphaHighMargin].
    float alpha = std::exp(-distance * parameters.distanceScale * parameters.distanceScale);
    if (alpha <= 1 - parameters.alphaLowMargin) {
        alpha = 1 - parameters.alphaLowMargin;
    }
    if (1 - parameters.alphaHighMargin < alpha) {
        alpha = 1 - parameters.alphaHighMargin;
    }

    // Every stored sample ages by one step and is discounted; the new one enters at age 0.
    const Shape2DFilterStateRecord& s = state;
    // c0 sums the weights, c1 and c2 the weighted ages and squared ages, c3 and c4 the weighted x
    // and y, and c5 and c6 the age-weighted x and y. Aging turns each age a into a + 1, which
    // produces the c0 + c1 and 2c1 + c0 + c2 terms.
    const Shape2DFilterStateRecord next{
        alpha * s.c0 + 1,
        alpha * (s.c0 + s.c1),
        alpha * ((2 * s.c1 + s.c0) + s.c2),
        measurement.x + alpha * s.c3,
        measurement.y + alpha * s.c4,
        alpha * (s.c3 + s.c5),
        alpha * (s.c4 + s.c6),
    };
    // The filtered point is predicted from the updated state, so it already includes this
    // measurement.
    return {next, predictedPoint(next), alpha, distance};
}

Shape2DFilterUpdate Shape2DLinearTrajectoryFilter::update(const std::vector<Shape2DFilterMeasurementRecord>& measurements,
                                                          float globalDistance) {
    // The count is checked before any state changes, so a mismatched call leaves every state
    // record untouched.
    if (measurements.size() != stateRecords_.size()) {
        throw Shape2DLinearTrajectoryFilterError::invalidMeasurementCount(
            static_cast<std::int64_t>(stateRecords_.size()), static_cast<std::int64_t>(measurements.size()));
    }
    Shape2DFilterUpdate result;
    result.filteredPoints.reserve(measurements.size());
    result.alphas.reserve(measurements.size());
    result.distances.reserve(measurements.size());
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        // Each landmark updates from its own state with the same globalDistance. Its new state is
        // stored at once and used on the next call.
        const Shape2DFilterPointUpdate point = updatePoint(stateRecords_[i], measurements[i], parameters_, globalDistance);
        stateRecords_[i] = point.state;
        result.filteredPoints.push_back(point.filteredPoint);
        result.alphas.push_back(point.alpha);
        result.distances.push_back(point.distance);
    }
    return result;
}

} // namespace pallavorn
