#pragma once

#include <glm/vec2.hpp>

#include <array>
#include <vector>

namespace pallavorn {

// A rotation with uniform scale followed by a translation, from the face-aligned local frame to
// frame pixels: p -> (scaleCos x - scaleSin y + tx, scaleSin x + scaleCos y + ty).
class FaceRegressorShapeTransform {
public:
    // Throws FaceRegressorDenoiserError::degenerateShapeTransform unless scaleCos^2 + scaleSin^2
    // exceeds 1e-12.
    FaceRegressorShapeTransform(float scaleCos, float scaleSin, glm::vec2 translation);
    // From (scaleCos, scaleSin, tx, ty); throws invalidShapeTransformCount for another count.
    explicit FaceRegressorShapeTransform(const std::vector<float>& shapeTransform);

    // The least-squares similarity (no reflection) from the local points onto the frame points,
    // computed in 64-bit arithmetic. Throws FaceRegressorDenoiserError: counts that differ or are
    // 0, a coordinate that is not finite, or a degenerate fit (including one whose scale or
    // translation does not fit a 32-bit float).
    static FaceRegressorShapeTransform fit(const std::vector<glm::vec2>& canonicalLocalPoints,
                                           const std::vector<glm::vec2>& framePoints);

    float scaleCos() const { return scaleCos_; }
    float scaleSin() const { return scaleSin_; }
    glm::vec2 translation() const { return translation_; }

    glm::vec2 localToFrame(glm::vec2 point) const;
    glm::vec2 frameToLocal(glm::vec2 point) const;

    friend bool operator==(const FaceRegressorShapeTransform&, const FaceRegressorShapeTransform&) = default;

private:
    explicit FaceRegressorShapeTransform(const std::array<float, 4>& values);
    static std::array<float, 4> fourFloats(const std::vector<float>& values);

    float scaleCos_;
    float scaleSin_;
    glm::vec2 translation_;
};

} // namespace pallavorn
