#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/FrameGeometry.hpp"
#include "PallavornCore/Retouch/Matrix2x3.hpp"
#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"
#include "PallavornCore/Tracking/FaceMesh.hpp"

#include <glm/vec2.hpp>

#include <optional>
#include <vector>

// The retouch engine's fixed working sizes and the pure per-frame geometry: the face crop built
// from the landmarks, and the perspective field built from the face mesh. All arithmetic is on
// 32-bit floats; nothing here keeps state or touches the GPU.
namespace pallavorn::RetouchGeometry {

inline constexpr int cropWidth = 320;  // face crop; skin model input
inline constexpr int cropHeight = 512;
inline constexpr int skinFieldWidth = 40; // skin model output grid, 4 channels
inline constexpr int skinFieldHeight = 64;
inline constexpr int teethModelSize = 128; // teeth model input and output side, 4 channels
inline constexpr int mouthCropSize = 256;  // crop pixels of the square region around the mouth
// Published size of the template's skin-mask texture; the engine's masks are 320 x 512.
inline constexpr int skinMaskTextureWidth = 264;
inline constexpr int skinMaskTextureHeight = 400;
inline constexpr int perspectiveGridWidth = 96;
inline constexpr int perspectiveGridHeight = 54;

// Template positions of the eye centres: crop pixels (96.48, 240.9984) and (223.52, 240.9984).
inline constexpr glm::vec2 cropEyeLeft{0.3015f, 0.4707f};
inline constexpr glm::vec2 cropEyeRight{0.6985f, 0.4707f};
// Published for crop probes; the engine reads neither.
inline constexpr glm::vec2 faceCropTextureScale{0.625f, 1.0f};
inline constexpr float faceCenterMouthWeight = 0.1f;
// Minimum inner-lip gap, as a share of half the forehead-to-chin height, of an open mouth.
inline constexpr float mouthOpenThreshold = 0.03f;

// The displacement grid of the perspective correction. Cell (c, r), at offsets[r * 96 + c],
// stands for the frame point ((c + 0.5) W / 96, (r + 0.5) H / 54) whatever the frame size W x H;
// each offset is in frame pixels.
struct PerspectiveField {
    int gridWidth = perspectiveGridWidth;
    int gridHeight = perspectiveGridHeight;
    std::vector<glm::vec2> offsets;

    friend bool operator==(const PerspectiveField&, const PerspectiveField&) = default;
};

// The crop geometry of one frame. The eyes are anchored at `cropEyeOverride` when given, else at
// the centres of the landmarks' two eye contours.
FrameGeometry buildFrameGeometry(const FaceLandmarks& landmarks, int frameWidth, int frameHeight,
                                 const std::optional<CropEyePair>& cropEyeOverride = std::nullopt);

// The perspective field of one frame, or nothing when the strength is 0 or below (or not a
// number), the mesh does not hold 478 points, a mesh coordinate is not finite or the frame has
// no area.
std::optional<PerspectiveField> buildPerspectiveField(const FaceMesh& mesh, int frameWidth, int frameHeight,
                                                      const RetouchSettings& settings);

// Monotone-chain convex hull, clockwise on screen (y down), starting at the smallest x (smallest
// y among equals). Collinear, repeated and non-finite points are dropped; fewer than three points
// come back sorted.
std::vector<glm::vec2> convexHull(const std::vector<glm::vec2>& points);

// The least-squares affine map from `source` to `dest` over their common length; nothing when
// fewer than three pairs are given or the source points are (nearly) collinear.
std::optional<Matrix2x3> leastSquaresAffine(const std::vector<glm::vec2>& source, const std::vector<glm::vec2>& dest);

// The eye triangles: template points to the actual crop points.
std::vector<TriangleUniform> eyeMeshTriangles(const std::vector<glm::vec2>& cropPoints);

// The triangles ordered by the top of their destinations (stable), as the mask kernel reads them.
std::vector<TriangleUniform> orderedByTop(std::vector<TriangleUniform> triangles);

// The face-mask triangles: the whole template, points 0 to 74, to the actual crop points.
std::vector<TriangleUniform> faceMaskTriangles(const std::vector<glm::vec2>& cropPoints);

// The skin triangles: template points to one affine image of the template fitted to the jaw
// line and both eyes (to the crop points themselves when no fit exists).
std::vector<TriangleUniform> skinMeshTriangles(const std::vector<glm::vec2>& cropPoints);

} // namespace pallavorn::RetouchGeometry
