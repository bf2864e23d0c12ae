#pragma once

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <optional>
#include <span>
#include <vector>

namespace pallavorn {

// The most confident face of one detector run. Everything is normalised to the frame (x and
// widths by the frame width, y and heights by its height): the frame is stretched to the square
// model input, so x * width and y * height are frame pixels.
struct BlazeFaceDetection {
    glm::vec4 box;                    // x, y of the top-left corner, width, height
    std::vector<glm::vec2> keypoints; // the model's six keypoints; 0 and 1 are the eyes
    float score = 0;                  // sigmoid of the winning logit

    friend bool operator==(const BlazeFaceDetection&, const BlazeFaceDetection&) = default;
};

// The short-range BlazeFace model's outputs and how they read.
namespace BlazeFaceDecoding {

inline constexpr int inputSize = 128;
inline constexpr int anchorCount = 896;
inline constexpr int valuesPerAnchor = 16; // centre offset x, y, width, height, six keypoints x, y
inline constexpr int keypointCount = 6;

// The 896 anchor centres (0..1): a 16 x 16 grid with 2 anchors per cell, then an 8 x 8 grid
// with 6, row by row, each cell's anchors consecutive.
std::vector<glm::vec2> buildShortRangeAnchors();

// The anchor scoring strictly above `minScore` (the lowest index among equal scores), decoded
// from its 16 regressor values; nothing when no anchor does. Only the first 896 logits count, a
// logit that is not a number never wins, and a winner without all 16 regressor values is dropped.
std::optional<BlazeFaceDetection> decodeBest(std::span<const float> regressors, std::span<const float> classificators,
                                             const std::vector<glm::vec2>& anchors, float minScore);

} // namespace BlazeFaceDecoding

} // namespace pallavorn
