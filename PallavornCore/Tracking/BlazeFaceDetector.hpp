#pragma once

#include "PallavornCore/Tracking/BlazeFaceDecoding.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pallavorn {

// Finds the single most confident face in a frame with the short-range BlazeFace model: no
// suppression of overlapping boxes, at most one face. Keeps no state between frames.
class BlazeFaceDetector final {
public:
    // Loads (compiling first unless the path ends in ".mlmodelc") the model at `modelURL` and
    // finds its input and its 14336- and 896-element outputs. The runtime's errors pass through;
    // a model without inputs or without those outputs throws RetouchError::modelOutputShape.
    BlazeFaceDetector(const std::filesystem::path& modelURL, ml::MLComputeUnits computeUnits, float minScore);

    // The face scoring strictly above the minimum, or nothing (also when the model input is not
    // an image or no input buffer could be made). A frame that is not 32-bit BGRA with a positive
    // size throws RetouchError before any pixel is read; the runtime's errors pass through, and a
    // missing output throws RetouchError::modelOutputShape.
    std::optional<BlazeFaceDetection> detect(video::PixelBuffer& pixelBuffer);
    // The same with another minimum, for callers that judge the score themselves.
    std::optional<BlazeFaceDetection> detect(video::PixelBuffer& pixelBuffer, float minScore);

private:
    std::unique_ptr<ml::MLModel> model_;
    std::string inputName_;
    bool inputIsImage_ = false;
    std::string regressorsName_;
    std::string classificatorsName_;
    float minScore_;
    std::vector<glm::vec2> anchors_;
    video::PixelBufferPoolRef pool_; // 128 x 128 BGRA inputs; null when the input is not an image
};

} // namespace pallavorn
