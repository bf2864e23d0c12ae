#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <vector>

namespace pallavorn {

// The square region of interest around a face: top-left corner and side, in frame pixels.
struct FaceRegressorROI {
    float x = 0;
    float y = 0;
    float size = 0;

    glm::vec3 xySize() const { return {x, y, size}; }

    friend bool operator==(const FaceRegressorROI&, const FaceRegressorROI&) = default;
};

// (x, y) -> (a x + b y + c, d x + e y + f) with row0 = (a, b, c) and row1 = (d, e, f).
struct FaceRegressorAffine2D {
    glm::vec3 row0{1, 0, 0};
    glm::vec3 row1{0, 1, 0};

    FaceRegressorAffine2D() = default;
    FaceRegressorAffine2D(glm::vec3 row0, glm::vec3 row1) : row0(row0), row1(row1) {}
    FaceRegressorAffine2D(float a, float b, float c, float d, float e, float f) : row0(a, b, c), row1(d, e, f) {}

    // a, b, c, d, e, f.
    std::vector<float> values() const { return {row0.x, row0.y, row0.z, row1.x, row1.y, row1.z}; }

    glm::vec2 transform(glm::vec2 point) const {
        return {row0.x * point.x + row0.y * point.y + row0.z, row1.x * point.x + row1.y * point.y + row1.z};
    }

    glm::vec2 linearTransform(glm::vec2 vector) const {
        return {row0.x * vector.x + row0.y * vector.y, row1.x * vector.x + row1.y * vector.y};
    }

    // The inverse map. Throws FaceRegressorGeometryError::degenerateAffine when the determinant
    // is within `epsilon` of 0 or not finite.
    FaceRegressorAffine2D inverted(float epsilon) const;

    friend bool operator==(const FaceRegressorAffine2D&, const FaceRegressorAffine2D&) = default;
};

struct FaceRegressorPatchGeometry {
    FaceRegressorROI roi;
    FaceRegressorAffine2D frameToPatch; // frame pixels to patch pixels
    FaceRegressorAffine2D patchToFrame; // its inverse

    friend bool operator==(const FaceRegressorPatchGeometry&, const FaceRegressorPatchGeometry&) = default;
};

// A face box in frame pixels, top-left origin.
struct FaceRegressorFrameBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }

    friend bool operator==(const FaceRegressorFrameBox&, const FaceRegressorFrameBox&) = default;
};

} // namespace pallavorn
