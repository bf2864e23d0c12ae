/*
 * Turns the raw outputs of the short-range BlazeFace model into one detection.
 * buildShortRangeAnchors lays out the fixed anchor centres. decodeBest finds the logit with the
 * highest sigmoid score and decodes that anchor's 16 regressor values as offsets from its centre.
 * The anchors passed in must be the ones built here, in the same order as the model's outputs.
 */
#include "PallavornCore/Tracking/BlazeFaceDecoding.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pallavorn::BlazeFaceDecoding {

std::vector<glm::vec2> buildShortRangeAnchors() {
    struct Layer {
        int grid;
        int anchorsPerCell;
    };
    constexpr Layer layers[] = {{16, 2}, {8, 6}};
    std::vector<glm::vec2> anchors;
    anchors.reserve(anchorCount);
    for (const auto& layer : layers) {
        const auto grid = static_cast<float>(layer.grid);
        for (int y = 0; y < layer.grid; ++y) {
            for (int x = 0; x < layer.grid; ++x) {
                const glm::vec2 centre((static_cast<float>(x) + 0.5f) / grid, (static_cast<float>(y) + 0.5f) / grid);
                // All anchors of a cell share the cell centre. The two layers give 16*16*2 + 8*8*6
                // = 512 + 384 = 896 anchors.
                anchors.insert(anchors.end(), static_cast<std::size_t>(layer.anchorsPerCell), centre);
            }
        }
    }
    return anchors;
}

std::optional<BlazeFaceDetection> decodeBest(std::span<const float> regressors, std::span<const float> classificators,
                                             const std::vector<glm::vec2>& anchors, float minScore) {
    // The search stops at the shortest of the three lengths, so a short input shrinks the search
    // instead of being read past its end.
    const std::size_t n = std::min({classificators.size(), static_cast<std::size_t>(anchorCount), anchors.size()});
    float bestScore = minScore;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < n; ++i) {
        const float logit = classificators[i];
        if (std::isnan(logit)) {
            continue;
        }
        // The clamp to ±100 keeps exp finite. For example, logit 0 gives 0.5 and logit 2 gives
        // about 0.88.
        const float score = 1.0f / (1.0f + std::exp(-std::clamp(logit, -100.0f, 100.0f)));
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (!best || regressors.size() < (*best + 1) * valuesPerAnchor) {
        return std::nullopt;
    }
    // Regressor values are in model-input pixels, so dividing by 128 turns them into frame
    // fractions: a centre offset of 64 moves half the frame.
    constexpr float scale = 1.0f / static_cast<float>(inputSize);
    const glm::vec2 anchor = anchors[*best];
    const float* r = regressors.data() + *best * valuesPerAnchor;
    const float cx = r[0] * scale + anchor.x;
    const float cy = r[1] * scale + anchor.y;
    const float w = r[2] * scale;
    const float h = r[3] * scale;
    BlazeFaceDetection detection{{cx - w / 2, cy - h / 2, w, h}, {}, bestScore};
    for (int k = 0; k < keypointCount; ++k) {
        detection.keypoints.emplace_back(r[4 + 2 * k] * scale + anchor.x, r[5 + 2 * k] * scale + anchor.y);
    }
    return detection;
}

} // namespace pallavorn::BlazeFaceDecoding
