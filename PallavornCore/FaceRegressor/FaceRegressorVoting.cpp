/*
 * Builds the voting errors and decodes per-channel logits into landmark positions. For each
 * landmark, decodePerChannel takes a softmax over its score map. It uses that softmax to average
 * the cell positions, each shifted by its predicted offsets, and scales the average from grid
 * cells to patch pixels. The largest score is kept as that landmark's score. The error factories
 * carry the offending values as payload next to a readable description.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorVoting.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace pallavorn {

FaceRegressorVotingError FaceRegressorVotingError::invalidGridSize(std::int64_t width, std::int64_t height) {
    return {Case::invalidGridSize, {width, height},
            "Invalid FaceRegressor voting grid " + std::to_string(width) + "x" + std::to_string(height) + "."};
}

FaceRegressorVotingError FaceRegressorVotingError::invalidChannelCount(std::int64_t channels) {
    return {Case::invalidChannelCount, {channels},
            "FaceRegressor PerChannel voting expects channels divisible by 3, got " + std::to_string(channels) + "."};
}

FaceRegressorVotingError FaceRegressorVotingError::invalidLogitCount(std::int64_t expected, std::int64_t got) {
    return {Case::invalidLogitCount, {expected, got},
            "Expected " + std::to_string(expected) + " FaceRegressor logits, got " + std::to_string(got) + "."};
}

FaceRegressorVotingError FaceRegressorVotingError::invalidWeightSum(std::int64_t landmarkIndex) {
    return {Case::invalidWeightSum, {landmarkIndex},
            "Invalid FaceRegressor voting weight sum for landmark " + std::to_string(landmarkIndex) + "."};
}

namespace FaceRegressorVoting {

FaceRegressorVotingOutput decodePerChannel(const std::vector<float>& logitsCHW, int channelCount, int gridWidth,
                                           int gridHeight, bool halfCell) {
    if (gridWidth < 1 || gridHeight < 1) {
        throw FaceRegressorVotingError::invalidGridSize(gridWidth, gridHeight);
    }
    if (channelCount < 1 || channelCount % 3 != 0) {
        throw FaceRegressorVotingError::invalidChannelCount(channelCount);
    }
    const std::int64_t cells = std::int64_t{gridWidth} * gridHeight;
    std::int64_t expected = 0;
    // If the product overflows, saturating it means the expected count cannot wrap to a small
    // value that happens to match the vector size.
    if (__builtin_mul_overflow(cells, std::int64_t{channelCount}, &expected)) {
        expected = std::numeric_limits<std::int64_t>::max();
    }
    if (static_cast<std::uint64_t>(expected) != logitsCHW.size()) {
        throw FaceRegressorVotingError::invalidLogitCount(expected, static_cast<std::int64_t>(logitsCHW.size()));
    }

    const float offset = halfCell ? 0.5f : 0;
    // Cell size comes from gridWidth alone, so 132 / 8 = 16.5 patch pixels, which is the voteScale
    // value.
    const float cellSize = patchSize / static_cast<float>(gridWidth);
    const auto cellCount = static_cast<std::size_t>(cells);
    const auto landmarks = static_cast<std::size_t>(channelCount / 3);
    FaceRegressorVotingOutput output;
    output.points104Patch.reserve(landmarks);
    output.scores.reserve(landmarks);
    for (std::size_t i = 0; i < landmarks; ++i) {
        // Landmark i owns three consecutive maps, each cellCount long: scores at 3i, x offsets at
        // 3i + 1 and y offsets at 3i + 2.
        const float* scores = logitsCHW.data() + 3 * i * cellCount;
        const float* offsetsX = scores + cellCount;
        const float* offsetsY = offsetsX + cellCount;

        // Subtracting the maximum before exp makes the top weight exactly 1 and keeps exp from
        // overflowing. If no score beats the starting value, for example when all scores are NaN,
        // the sum check below throws.
        float maximum = -std::numeric_limits<float>::max();
        for (std::size_t cell = 0; cell < cellCount; ++cell) {
            if (scores[cell] > maximum) { // a NaN score never wins
                maximum = scores[cell];
            }
        }
        float sumW = 0, sumX = 0, sumY = 0;
        for (int y = 0; y < gridHeight; ++y) {
            for (int x = 0; x < gridWidth; ++x) {
                const std::size_t cell = static_cast<std::size_t>(y) * static_cast<std::size_t>(gridWidth) +
                                         static_cast<std::size_t>(x);
                const float w = std::exp(scores[cell] - maximum);
                sumW += w;
                // A cell votes with its index plus the half-cell offset plus the predicted
                // sub-cell offset, all in cell units.
                sumX += w * ((static_cast<float>(x) + offset) + offsetsX[cell]);
                sumY += w * (offsetsY[cell] + (static_cast<float>(y) + offset));
            }
        }
        // The check is negated so that a NaN sum also fails it.
        if (!(sumW > 0 && std::isfinite(sumW))) {
            throw FaceRegressorVotingError::invalidWeightSum(static_cast<std::int64_t>(i));
        }
        // Example: with all weight on cell (2, 3), halfCell set and zero offsets, the vote is
        // (2.5, 3.5) cells, that is (41.25, 57.75) patch pixels.
        output.points104Patch.push_back(glm::vec2(sumX / sumW, sumY / sumW) * cellSize);
        output.scores.push_back(maximum);
    }
    return output;
}

} // namespace FaceRegressorVoting

} // namespace pallavorn
