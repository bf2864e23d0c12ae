#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"

#include <glm/vec2.hpp>

#include <vector>

// The face regressor's patch geometry: the square region of interest derived from 68 seed points
// (iBUG 300-W order, frame pixels) and the maps between frame pixels and patch pixels.
namespace pallavorn::FaceRegressorGeometry {

inline constexpr int seedPointCount = 68;
inline constexpr int patchSize = 132; // patch side in pixels
inline constexpr float scaleFactor = 1.35f; // default enlargement of the region of interest

// The square around the jaw sides, the brows and the chin, scaled by `scaleFactor` about its
// centre. Throws FaceRegressorGeometryError (seed count, scale factor, degenerate region).
FaceRegressorROI fixed68ROI(const std::vector<glm::vec2>& seed68FramePoints, float scaleFactor);

// Maps the region's top-left corner to patch pixel 0 and its far edge to pixel patchSize - 1.
FaceRegressorPatchGeometry patchGeometry(const FaceRegressorROI& roi, int patchSize);

FaceRegressorPatchGeometry patchGeometry(const std::vector<glm::vec2>& seed68FramePoints, float scaleFactor,
                                         int patchSize);

} // namespace pallavorn::FaceRegressorGeometry
