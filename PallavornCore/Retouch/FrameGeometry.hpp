#pragma once

#include "PallavornCore/Retouch/Matrix2x3.hpp"

#include <glm/vec2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace pallavorn {

// A rectangle of frame pixels.
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One triangle of a template-to-crop warp, uploaded to GPU buffers as it stands: sources are
// template coordinates (0..1), destinations crop pixels.
struct TriangleUniform {
    glm::vec2 src0;
    glm::vec2 src1;
    glm::vec2 src2;
    glm::vec2 dst0;
    glm::vec2 dst1;
    glm::vec2 dst2;

    friend bool operator==(const TriangleUniform&, const TriangleUniform&) = default;
};

// The kernels read this record as six consecutive float pairs.
static_assert(sizeof(TriangleUniform) == 48);
static_assert(std::is_standard_layout_v<TriangleUniform> && std::is_trivially_copyable_v<TriangleUniform>);
static_assert(offsetof(TriangleUniform, src0) == 0 && offsetof(TriangleUniform, src1) == 8 &&
              offsetof(TriangleUniform, src2) == 16 && offsetof(TriangleUniform, dst0) == 24 &&
              offsetof(TriangleUniform, dst1) == 32 && offsetof(TriangleUniform, dst2) == 40);

// The two eye centres, in frame pixels, at which a caller anchors the face crop in place of the
// centres of the landmarks' eye contours.
struct CropEyePair {
    glm::vec2 left;  // image-left eye
    glm::vec2 right; // image-right eye

    friend bool operator==(const CropEyePair&, const CropEyePair&) = default;
};

// One frame's face-crop geometry (320 x 512 crop), built from its 93 landmarks.
struct FrameGeometry {
    Matrix2x3 cropFromFrame;             // rotation, uniform scale and translation
    Matrix2x3 frameFromCrop;             // its inverse
    std::vector<glm::vec2> cropPoints;   // the landmarks in crop pixels, in landmark order
    PixelRect roi;                       // frame part the crop covers, 2-pixel margin, clamped to the frame
    glm::vec2 mouthCenter{0, 0};         // crop-space midpoint of landmarks 62 and 66
    std::vector<glm::vec2> innerLipContour; // the landmarks' finer inner lip contour, crop pixels; may be empty
    bool mouthOpen = false;
    std::array<glm::vec2, 4> sharpenOffsets{}; // diagonal frame-pixel steps in crop pixels
    std::vector<glm::vec2> ovalPolygon;  // convex hull of the face outline, crop pixels
    std::vector<glm::vec2> mouthPolygon; // convex hull of the mouth points, crop pixels
    std::vector<TriangleUniform> eyeTriangles;      // template to the actual crop points
    std::vector<TriangleUniform> skinMeshTriangles; // template to the fitted template
    std::vector<TriangleUniform> faceMaskTriangles; // the whole template to the actual crop points

    friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

} // namespace pallavorn
