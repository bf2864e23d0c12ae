#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"
#include "PallavornCore/Tracking/VisionTypes.hpp"

#include <glm/vec2.hpp>

#include <array>
#include <utility>
#include <vector>

// Seed shapes for the face regressor and the horizontal mirroring of 68-point shapes.
namespace pallavorn::FaceRegressorSeedGeometry {

// The index pairs of the iBUG 300-W markup that swap places when a face is mirrored
// horizontally; points 8, 27-30, 33, 51, 57, 62 and 66 map to themselves.
inline constexpr std::array<std::pair<int, int>, 29> ibug68MirrorPairs{{
    {0, 16},  {1, 15},  {2, 14},  {3, 13},  {4, 12},  {5, 11},  {6, 10},  {7, 9},   {17, 26}, {18, 25},
    {19, 24}, {20, 23}, {21, 22}, {31, 35}, {32, 34}, {36, 45}, {37, 44}, {38, 43}, {39, 42}, {40, 47},
    {41, 46}, {48, 54}, {49, 53}, {50, 52}, {55, 59}, {56, 58}, {60, 64}, {61, 63}, {65, 67},
}};

// Every point (x, y) becomes ((imageWidth - 1) - x, y); order and count unchanged.
std::vector<glm::vec2> mirrorPointsX(const std::vector<glm::vec2>& points, int imageWidth);

// The first 68 points mirrored and relabelled, so the result is again a correctly ordered
// 68-point shape of the mirrored image. Throws FaceRegressorLandmarkerError::invalidSeedCount for
// fewer than 68 points.
std::vector<glm::vec2> mirrorIBUG68Points(const std::vector<glm::vec2>& points, int imageWidth);

// The mean shape scaled by `size` about `center`. Throws FaceRegressorSeedError::invalidFrameBox
// unless the centre is finite and the size finite and above 1e-6.
std::vector<glm::vec2> seed68(glm::vec2 center, float size);

// The mean shape over a face box: centred on it, sized by its longer side times `boxScale`.
// Throws FaceRegressorSeedError.
std::vector<glm::vec2> seed68(const FaceRegressorFrameBox& frameBox, float boxScale);

// A normalised box (origin bottom-left, y up) in frame pixels (origin top-left, y down).
FaceRegressorFrameBox frameBox(const vision::NormalizedRect& visionNormalizedBox, int frameWidth, int frameHeight);

} // namespace pallavorn::FaceRegressorSeedGeometry
