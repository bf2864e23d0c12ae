#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorVoting.hpp"

#include <optional>
#include <vector>

namespace pallavorn {

struct FaceRegressorModelOutput {
    std::vector<float> logitsCHW; // 19968 values, channel-major: (c, y, x) at c * 64 + y * 8 + x
    float confidence = 0;
    std::optional<std::vector<float>> embedding;

    // The 104 patch points by soft voting over the 8 x 8 grid.
    FaceRegressorVotingOutput decodeVoting(bool halfCell) const {
        return FaceRegressorVoting::decodePerChannel(logitsCHW, FaceRegressorVoting::channelCount,
                                                     FaceRegressorVoting::gridWidth, FaceRegressorVoting::gridHeight,
                                                     halfCell);
    }

    friend bool operator==(const FaceRegressorModelOutput&, const FaceRegressorModelOutput&) = default;
};

// Runs the face-regressor model on one 132 x 132 grey patch (values 0..1, row-major).
class FaceRegressorModelRunning {
public:
    virtual ~FaceRegressorModelRunning() = default;
    virtual FaceRegressorModelOutput run(const std::vector<float>& normalizedPatch) = 0;
};

} // namespace pallavorn
