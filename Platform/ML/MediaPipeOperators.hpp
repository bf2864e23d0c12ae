#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ml {

// The options of MediaPipe's Landmarks2TransformMatrix operator, read from its flexbuffer map.
struct LandmarksToTransformMatrixOptions {
    int leftRotationIndex = 0;
    int rightRotationIndex = 0;
    std::vector<int> subsetIndices;
    int outputWidth = 0;
    int outputHeight = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float targetRotationRadians = 0.0f;
};

// Throws MLModelError(invalidPackage) when the options are not a well-formed map of that form.
LandmarksToTransformMatrixOptions readLandmarksToTransformMatrixOptions(std::span<const std::uint8_t> customOptions);

// The row-major 4 x 4 matrix that maps a cell (x, y) of the operator's output grid to the
// coordinates of the landmarks (x, y, z triples): the subset's bounding box in a frame turned so
// that the line from the left to the right rotation landmark is level, scaled by the options.
std::vector<float> landmarksToTransformMatrix(const LandmarksToTransformMatrixOptions& options,
                                              std::span<const float> landmarks);

} // namespace ml
