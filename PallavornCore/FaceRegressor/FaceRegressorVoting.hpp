#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

#include <glm/vec2.hpp>

#include <vector>

namespace pallavorn {

struct FaceRegressorVotingOutput {
    std::vector<glm::vec2> points104Patch; // one per landmark, patch pixels
    std::vector<float> scores;             // one per landmark: the largest logit of its score map

    friend bool operator==(const FaceRegressorVotingOutput&, const FaceRegressorVotingOutput&) = default;
};

enum class FaceRegressorVotingErrorCase { invalidGridSize, invalidChannelCount, invalidLogitCount, invalidWeightSum };

class FaceRegressorVotingError final : public PayloadError<FaceRegressorVotingErrorCase> {
public:
    static FaceRegressorVotingError invalidGridSize(std::int64_t width, std::int64_t height);
    static FaceRegressorVotingError invalidChannelCount(std::int64_t channels);
    static FaceRegressorVotingError invalidLogitCount(std::int64_t expected, std::int64_t got);
    static FaceRegressorVotingError invalidWeightSum(std::int64_t landmarkIndex);

private:
    using PayloadError::PayloadError;
};

// Decodes the regressor's maps into patch points by soft voting: a softmax over each landmark's
// score map weights the cell positions plus the predicted sub-cell offsets.
namespace FaceRegressorVoting {

inline constexpr float patchSize = 132;
inline constexpr int gridWidth = 8;
inline constexpr int gridHeight = 8;
inline constexpr int channelCount = 312; // score, x-offset and y-offset map per landmark
inline constexpr int pointCount = 104;
inline constexpr float voteScale = 16.5f; // patch pixels a grid cell

// `logitsCHW` holds channelCount maps of gridWidth x gridHeight values, channel-major; landmark i
// reads channels 3i (scores), 3i + 1 (x offsets) and 3i + 2 (y offsets). `halfCell` adds half a
// cell to every cell position. Throws FaceRegressorVotingError: an empty grid, a channel count
// that is not a positive multiple of 3, a logit count other than channels x cells (the expected
// count saturates at the largest 64-bit integer), or a weight sum that is not positive and finite.
FaceRegressorVotingOutput decodePerChannel(const std::vector<float>& logitsCHW, int channelCount, int gridWidth,
                                           int gridHeight, bool halfCell);

} // namespace FaceRegressorVoting

} // namespace pallavorn
