/*
 * Represents and fits a similarity transform (uniform scale, rotation and translation) from a
 * face-aligned local frame to frame pixels, stored as scaleCos, scaleSin and a translation. Every
 * constructor funnels into the three-value one, which rejects a near-zero scale, so frameToLocal
 * never divides by a zero squared scale. fit solves the least-squares problem in double precision
 * from centred sums. It then narrows each result to float and throws when one does not fit.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorShapeTransform.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"

#include <glm/vec2.hpp>

#include <cmath>
#include <limits>

namespace pallavorn {

namespace {

// The squared scale is compared, so 1e-12 here means a scale below 1e-6 counts as degenerate.
bool isScaled(float scaleCos, float scaleSin) {
    return scaleSin * scaleSin + scaleCos * scaleCos > 1e-12f;
}

// The value as a 32-bit float; a value beyond the float range makes the fit unusable.
float narrowed(double value) {
    // The check is written as a negated <= so that NaN, which fails every comparison, is rejected
    // along with infinities and values beyond the float range.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
        throw FaceRegressorDenoiserError::degenerateShapeTransform();
    }
    return static_cast<float>(value);
}

} // namespace

FaceRegressorShapeTransform::FaceRegressorShapeTransform(float scaleCos, float scaleSin, glm::vec2 translation)
    : scaleCos_(scaleCos), scaleSin_(scaleSin), translation_(translation) {
    if (!isScaled(scaleCos, scaleSin)) {
        throw FaceRegressorDenoiserError::degenerateShapeTransform();
    }
}

// fourFloats checks the count and copies the values before delegation, because a delegating
// constructor cannot run statements first.
FaceRegressorShapeTransform::FaceRegressorShapeTransform(const std::vector<float>& shapeTransform)
    : FaceRegressorShapeTransform(fourFloats(shapeTransform)) {}

FaceRegressorShapeTransform::FaceRegressorShapeTransform(const std::array<float, 4>& values)
    : FaceRegressorShapeTransform(values[0], values[1], {values[2], values[3]}) {}

std::array<float, 4> FaceRegressorShapeTransform::fourFloats(const std::vector<float>& values) {
    if (values.size() != 4) {
        throw FaceRegressorDenoiserError::invalidShapeTransformCount(static_cast<std::int64_t>(values.size()));
    }
    return {values[0], values[1], values[2], values[3]};
}

FaceRegressorShapeTransform FaceRegressorShapeTransform::fit(const std::vector<glm::vec2>& canonicalLocalPoints,
                                                             const std::vector<glm::vec2>& framePoints) {
    const std::size_t count = canonicalLocalPoints.size();
    // A zero count is rejected here, before the means divide by it.
    if (count != framePoints.size() || count == 0) {
        throw FaceRegressorDenoiserError::invalidShapeTransformFitPointCounts(
            static_cast<std::int64_t>(count), static_cast<std::int64_t>(framePoints.size()));
    }
    glm::dvec2 localMean(0, 0);
    glm::dvec2 frameMean(0, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec2 local = canonicalLocalPoints[i];
        const glm::vec2 frame = framePoints[i];
        // A non-finite coordinate is reported by its index before it can spread through the sums.
        if (!std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(frame.x) || !std::isfinite(frame.y)) {
            throw FaceRegressorDenoiserError::invalidShapeTransformFitPoint(static_cast<std::int64_t>(i));
        }
        localMean += glm::dvec2(local);
        frameMean += glm::dvec2(frame);
    }
    localMean /= static_cast<double>(count);
    frameMean /= static_cast<double>(count);

    // With d and f the centred local and frame points, s is the local points' total squared
    // spread, a the summed dot product and b the summed cross product. The best scaled rotation is
    // then c = a/s and sine = b/s. Example: frame points equal to the local points doubled give a
    // = 2s and b = 0, so c = 2 and sine = 0.
    double s = 0, a = 0, b = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const glm::dvec2 d = glm::dvec2(canonicalLocalPoints[i]) - localMean;
        const glm::dvec2 f = glm::dvec2(framePoints[i]) - frameMean;
        s += d.x * d.x + d.y * d.y;
        a += d.x * f.x + d.y * f.y;
        b += d.x * f.y - d.y * f.x;
    }
    // A spread of zero means all local points coincide, which leaves scale and rotation
    // undetermined.
    if (!std::isfinite(s) || s <= 1e-12) {
        throw FaceRegressorDenoiserError::degenerateShapeTransform();
    }
    const double c = a / s;
    const double sine = b / s;
    // The translation carries the scaled, rotated local mean onto the frame mean.
    const glm::dvec2 translation =
        frameMean - glm::dvec2(c * localMean.x - sine * localMean.y, sine * localMean.x + c * localMean.y);
    // Narrowing can throw here. The constructor then checks the scale again in float.
    return FaceRegressorShapeTransform(narrowed(c), narrowed(sine), {narrowed(translation.x), narrowed(translation.y)});
}

glm::vec2 FaceRegressorShapeTransform::localToFrame(glm::vec2 p) const {
    return {scaleCos_ * p.x - scaleSin_ * p.y + translation_.x, scaleSin_ * p.x + scaleCos_ * p.y + translation_.y};
}

glm::vec2 FaceRegressorShapeTransform::frameToLocal(glm::vec2 q) const {
    // k is the squared scale. The inverse subtracts the translation, applies the transposed
    // rotation and divides by k, which the constructor keeps above 1e-12.
    const float k = scaleSin_ * scaleSin_ + scaleCos_ * scaleCos_;
    const float dx = q.x - translation_.x;
    const float dy = q.y - translation_.y;
    return {(dy * scaleSin_ + dx * scaleCos_) / k, (dy * scaleCos_ - dx * scaleSin_) / k};
}

} // namespace pallavorn
