#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorDenoiser.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRunning.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedProviding.hpp"

#include <deque>
#include <stdexcept>

namespace pallavorn::fixtures {

// A runner that "finds" the face exactly at its seeds: the 104 raw points are the 68 seeds and
// then the first 36 of them again, with an identity shape transform. Scripted answers, taken one
// per call, can reject the face or fail; without a script every call succeeds.
class EchoRunner final : public FaceRegressorRunning {
public:
    enum class Answer { found, rejected, fails };

    std::optional<FaceRegressorRawOutput> run(video::PixelBuffer&, const std::vector<glm::vec2>& seeds,
                                              video::MediaTime) override {
        receivedSeeds.push_back(seeds);
        Answer answer = Answer::found;
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        }
        if (answer == Answer::fails) {
            throw std::runtime_error("runner failed");
        }
        if (answer == Answer::rejected) {
            return std::nullopt;
        }
        if (fixedOutput) {
            return fixedOutput;
        }
        std::vector<glm::vec2> points = seeds;
        points.insert(points.end(), seeds.begin(), seeds.begin() + 36);
        return FaceRegressorRawOutput{points, confidence, FaceRegressorShapeTransform(1, 0, {0, 0}), std::nullopt};
    }

    std::optional<FaceRegressorRawOutput> fixedOutput; // returned in place of the echo when set
    std::deque<Answer> script;
    float confidence = 0.9f;
    std::vector<std::vector<glm::vec2>> receivedSeeds;
};

// A seed provider with scripted answers (nothing when the script runs out) that records the
// previous points it was handed.
class ScriptedSeedProvider final : public FaceRegressorSeedProviding {
public:
    std::optional<std::vector<glm::vec2>> seed68FramePoints(
        video::PixelBuffer&, video::MediaTime, const std::optional<std::vector<glm::vec2>>& previous) override {
        receivedPrevious.push_back(previous);
        if (failNext) {
            failNext = false;
            throw std::runtime_error("seed provider failed");
        }
        if (script.empty()) {
            return std::nullopt;
        }
        auto seeds = script.front();
        script.pop_front();
        return seeds;
    }

    std::deque<std::optional<std::vector<glm::vec2>>> script;
    bool failNext = false;
    std::vector<std::optional<std::vector<glm::vec2>>> receivedPrevious;
};

inline FaceRegressorDenoiser unitDenoiser() {
    return FaceRegressorDenoiser(Shape2DFilterParameters::denoiseRegressor,
                                 std::vector<Shape2DFilterCovarianceRecord>(104, {0, 1, 1}), 0.01f);
}

} // namespace pallavorn::fixtures
