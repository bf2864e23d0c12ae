#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorDebugInfo.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorShapeTransform.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <glm/vec2.hpp>

#include <optional>
#include <vector>

namespace pallavorn {

struct FaceRegressorRawOutput {
    std::vector<glm::vec2> raw104FramePoints;
    float confidence = 0; // the model's
    FaceRegressorShapeTransform shapeTransform; // canonical mean shape to frame
    std::optional<FaceRegressorDebugInfo> debug;

    friend bool operator==(const FaceRegressorRawOutput&, const FaceRegressorRawOutput&) = default;
};

// One regressor pass on one frame from 68 seed points in frame pixels.
class FaceRegressorRunning {
public:
    virtual ~FaceRegressorRunning() = default;
    // Nothing when the face was rejected; may throw.
    virtual std::optional<FaceRegressorRawOutput> run(video::PixelBuffer& pixelBuffer,
                                                      const std::vector<glm::vec2>& seed68FramePoints,
                                                      video::MediaTime timestamp) = 0;
};

} // namespace pallavorn
