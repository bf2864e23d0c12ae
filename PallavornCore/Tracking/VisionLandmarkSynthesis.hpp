#pragma once

#include "PallavornCore/Tracking/EyeCalibration.hpp"

#include <glm/vec2.hpp>

#include <array>
#include <vector>

// The steps that build the library's 93 landmarks from a face's few measured outlines (contour,
// eyes, lips), the rest placed geometrically around the face centre. All in frame pixels.
namespace pallavorn::VisionLandmarkSynthesis {

// Jaw 0-16 from the contour (its points picked evenly by nearest index) when it has at least 4
// points, else the lower half ellipse; then the forehead arc 68-74.
void fillFaceContour(std::vector<glm::vec2>& points, glm::vec2 center, float rx, float ry,
                     const std::vector<glm::vec2>& contour);

// Six eye points from a loop: the leftmost, the two highest, the rightmost and the two lowest
// (y grows downwards, so 1 and 2 lie on the upper lid, 4 and 5 on the lower). Missing points are
// the loop's mean, (0, 0) for an empty loop.
void fillEye(std::vector<glm::vec2>& points, const std::vector<glm::vec2>& loop, const std::array<int, 6>& indices);

// Lips 48-67 as two ellipses sized by the lips' extent around the outer (else inner) outline's
// mean; an outline of fewer than 4 points counts as missing.
void fillMouth(std::vector<glm::vec2>& points, const std::vector<glm::vec2>& inner,
               const std::vector<glm::vec2>& outer, glm::vec2 center, float rx, float ry);

// Moves all points by the similarity that takes the eye contours' centres (36-41 and 42-47) to
// the calibrated pair of `leftLoopMean` and `rightLoopMean`. The identity calibration moves nothing.
void applyEyeCalibration(std::vector<glm::vec2>& points, const EyeCalibration& calibration, glm::vec2 leftLoopMean,
                         glm::vec2 rightLoopMean);

// The mean point, (0, 0) for none.
glm::vec2 mean(const std::vector<glm::vec2>& points);

} // namespace pallavorn::VisionLandmarkSynthesis
