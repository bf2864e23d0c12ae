#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorDebugInfo.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <glm/vec2.hpp>

#include <optional>
#include <vector>

namespace pallavorn {

namespace FaceRegressorPixelBufferMirror {

// A new BGRA or 8-bit grey buffer holding the horizontal mirror image. Throws
// RetouchError::unsupportedPixelFormat for other formats and pixelBufferAllocationFailed when the
// copy cannot be made or either buffer has no readable pixels.
video::PixelBufferRef mirrorX(video::PixelBuffer& pixelBuffer);

} // namespace FaceRegressorPixelBufferMirror

// Carries seeds, model points and debug maps between a front camera's frame and its mirrored copy,
// for a caller that feeds the model the mirrored copy.
namespace FaceRegressorFrontCameraMirror {

struct PreparedInput {
    video::PixelBufferRef pixelBuffer;           // the mirrored frame
    std::vector<glm::vec2> seed68FramePoints;    // the seeds in the mirrored frame, relabelled
    int imageWidth = 0;
};

// Throws what the mirroring of the frame or of the seeds throws.
PreparedInput prepareModelInput(video::PixelBuffer& pixelBuffer, const std::vector<glm::vec2>& sourceSeed68FramePoints);

// x -> (imageWidth - 1) - x for every point, without relabelling.
std::vector<glm::vec2> mirrorModelPointsToSourceFrame(const std::vector<glm::vec2>& points, int imageWidth);

// The debug record of a pass on the mirrored copy, in the source frame's coordinates; a map that
// does not hold exactly six values becomes absent.
std::optional<FaceRegressorDebugInfo> mirrorDebugToSourceFrame(const std::optional<FaceRegressorDebugInfo>& debug,
                                                                int imageWidth);

} // namespace FaceRegressorFrontCameraMirror

} // namespace pallavorn
