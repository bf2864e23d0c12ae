/*
 * Tests StabilizedFaceLandmarker by wrapping a ScriptedLandmarker that replays one ScriptedStep
 * per call: a point for every landmark, no face, or a thrown error. The wrapper blends each new
 * result toward its previous output by the response weight. It holds the last output for up to
 * maxMissingFrames faceless frames and then clears its state, and it leaves that state untouched
 * when the inner landmarker throws. Since every landmark carries the same point, next reads only
 * landmark 92.
 */
#include "PallavornCore/Tracking/StabilizedFaceLandmarker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <stdexcept>

using namespace pallavorn;

namespace {

FaceLandmarks uniformLandmarks(glm::vec2 point) {
    return FaceLandmarks(std::vector<glm::vec2>(93, point), FaceLandmarkCoordinateSpace::framePixels);
}

struct ScriptedStep {
    std::optional<glm::vec2> point; // every landmark at this point; nothing = no face
    bool fails = false;
};

// Plays back one scripted answer per call.
class ScriptedLandmarker final : public FaceLandmarking {
public:
    explicit ScriptedLandmarker(std::deque<ScriptedStep> steps) : steps_(std::move(steps)) {}

    std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef&, video::MediaTime) override {
        // front() on an empty deque is undefined, so each test queues at least as many steps as it
        // calls next.
        const ScriptedStep step = steps_.front();
        steps_.pop_front();
        if (step.fails) {
            throw std::runtime_error("camera gone");
        }
        if (!step.point) {
            return std::nullopt;
        }
        return uniformLandmarks(*step.point);
    }

private:
    std::deque<ScriptedStep> steps_;
};

StabilizedFaceLandmarker stabilizer(std::deque<ScriptedStep> steps, float response, int maxMissingFrames) {
    return StabilizedFaceLandmarker(std::make_unique<ScriptedLandmarker>(std::move(steps)), response,
                                    maxMissingFrames);
}

std::optional<glm::vec2> next(StabilizedFaceLandmarker& landmarker) {
    // The scripted landmarker ignores frame and time, so a null buffer and an invalid time are
    // enough.
    const auto result = landmarker.detectLandmarks(nullptr, video::MediaTime::invalid());
    if (!result) {
        return std::nullopt;
    }
    EXPECT_EQ(result->coordinateSpace, FaceLandmarkCoordinateSpace::framePixels);
    return result->points[92];
}

} // namespace

TEST(StabilizedFaceLandmarker, BlendsEachResultWithThePreviousOutput) {
    auto landmarker = stabilizer({{glm::vec2(0, 0)}, {glm::vec2(100, 40)}, {glm::vec2(100, 40)}}, 0.25f, 0);
    EXPECT_EQ(next(landmarker), glm::vec2(0, 0));
    // The output moves a quarter of the way toward the new result: 0.25 * (100 - 0) = 25 and 0.25
    // * 40 = 10.
    EXPECT_EQ(next(landmarker), glm::vec2(25, 10));
    // Blending again toward the same result: 25 + 0.25 * (100 - 25) = 43.75 and 10 + 0.25 * (40 -
    // 10) = 17.5.
    EXPECT_EQ(next(landmarker), glm::vec2(43.75f, 17.5f));
}

TEST(StabilizedFaceLandmarker, HoldsTheLastOutputForAFewMissingFrames) {
    auto landmarker = stabilizer({{glm::vec2(10, 20)}, {}, {}, {}, {glm::vec2(90, 80)}}, 0.5f, 2);
    EXPECT_EQ(next(landmarker), glm::vec2(10, 20));
    EXPECT_EQ(next(landmarker), glm::vec2(10, 20));
    EXPECT_EQ(next(landmarker), glm::vec2(10, 20));
    // The third faceless frame exceeds the limit of 2, so nothing is returned and the held output
    // is dropped.
    EXPECT_EQ(next(landmarker), std::nullopt);
    EXPECT_EQ(next(landmarker), glm::vec2(90, 80)); // the state was cleared: no blend
}

TEST(StabilizedFaceLandmarker, NoHoldWithoutMissingFrames) {
    for (const int maxMissingFrames : {0, -3}) {
        auto landmarker = stabilizer({{glm::vec2(10, 20)}, {}, {glm::vec2(90, 80)}}, 0.5f, maxMissingFrames);
        // A negative limit is stored as 0.
        EXPECT_EQ(landmarker.maxMissingFrames(), 0);
        EXPECT_EQ(next(landmarker), glm::vec2(10, 20));
        EXPECT_EQ(next(landmarker), std::nullopt);
        EXPECT_EQ(next(landmarker), glm::vec2(90, 80));
    }
}

TEST(StabilizedFaceLandmarker, AnErrorLeavesTheStateAsItWas) {
    auto landmarker = stabilizer({{glm::vec2(0, 0)}, {std::nullopt, true}, {glm::vec2(100, 40)}}, 0.25f, 1);
    EXPECT_EQ(next(landmarker), glm::vec2(0, 0));
    EXPECT_THROW(next(landmarker), std::runtime_error);
    // The blend starts again from (0, 0), as if the failed call never happened: a quarter of (100,
    // 40).
    EXPECT_EQ(next(landmarker), glm::vec2(25, 10));
}

TEST(StabilizedFaceLandmarker, ResponseIsClampedToAWeight) {
    const struct {
        float given;
        float stored;
    } cases[] = {{-1, 0}, {0, 0}, {0.3f, 0.3f}, {1, 1}, {2, 1}, {std::nanf(""), 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(stabilizer({}, c.given, 0).response(), c.stored) << c.given;
    }
}
