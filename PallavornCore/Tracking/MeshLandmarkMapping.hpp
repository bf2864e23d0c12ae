#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Tracking/FaceMesh.hpp"

#include <array>
#include <cstddef>

// The 93 canonical landmarks picked out of the 478-point face mesh, one mesh vertex each. The
// table defines the 93-point layout on the mesh road: face contour 0-16, brows 17-26, nose
// 27-35, eyes 36-41 and 42-47, lips 48-67, forehead 68-74, then the two nine-point eye groups
// (each the five iris vertices of its eye followed by the first four again).
namespace pallavorn::MeshLandmarkMapping {

inline constexpr std::array<int, FaceLandmarks::requiredPointCount> meshIndexForCanonical{
    // 0-16 face contour, image-left temple to image-right temple
    127, 234, 93, 132, 58, 172, 136, 150, 152, 400, 379, 365, 397, 288, 361, 454, 356,
    // 17-21 image-left eyebrow, 22-26 image-right eyebrow
    70, 63, 105, 66, 107, 336, 296, 334, 293, 300,
    // 27-30 nose bridge downward, 31-35 nose base
    168, 6, 195, 4, 98, 97, 2, 326, 327,
    // 36-41 image-left eye ring (outer corner 33), 42-47 image-right eye ring (outer corner 263)
    33, 160, 158, 133, 153, 144, 263, 387, 385, 362, 380, 373,
    // 48-59 outer lip contour, 60-67 inner lip contour
    61, 40, 37, 0, 267, 270, 291, 321, 405, 17, 181, 91, 78, 82, 13, 312, 308, 317, 14, 87,
    // 68-74 forehead arc
    54, 104, 69, 10, 299, 333, 284,
    // 75-83 image-left iris group, 84-92 image-right iris group
    468, 469, 470, 471, 472, 468, 469, 470, 471, 473, 474, 475, 476, 477, 473, 474, 475, 476};

// The mesh's inner lip contour, from the image-left corner along the lower lip and back along the
// upper one: the finer contour the landmarks carry besides their eight inner-lip points.
inline constexpr std::array<int, 20> innerLipMeshIndices{78,  95,  88,  178, 87,  14, 317, 402, 318, 324,
                                                         308, 415, 310, 311, 312, 13, 82,  81,  80,  191};

// The landmarks of `mesh` in frame pixels (depth dropped). A table vertex the mesh does not hold
// is replaced by vertex 1, the nose tip. Throws RetouchError::missingLandmarks for a mesh without
// a vertex 1, which has nothing to stand in. The inner lip contour is carried when the mesh holds
// all of it.
FaceLandmarks makeFaceLandmarks(const FaceMesh& mesh);

} // namespace pallavorn::MeshLandmarkMapping
