/*
 * Tests the short-range anchor grid and decodeBest: the anchor layout, how the winning anchor's
 * regressors become a box and keypoints, which score wins, and reading outputs of unexpected
 * lengths. Outputs sets every anchor to logit -5 with zero regressors, so only the anchors a test
 * sets can win.
 */
#include "PallavornCore/Tracking/BlazeFaceDecoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using namespace pallavorn::BlazeFaceDecoding;

namespace {

constexpr float minScore = 0.5f;

// Inverse of the sigmoid: logitOf(0.5) is 0, which lands exactly on minScore.
float logitOf(float score) { return std::log(score / (1 - score)); }

struct Outputs {
    std::vector<float> regressors = std::vector<float>(anchorCount * valuesPerAnchor, 0.0f);
    std::vector<float> classificators = std::vector<float>(anchorCount, -5.0f);
};

std::optional<BlazeFaceDetection> decode(const Outputs& outputs) {
    // Built once and shared by every decode call.
    static const auto anchors = buildShortRangeAnchors();
    return decodeBest(outputs.regressors, outputs.classificators, anchors, minScore);
}

} // namespace

TEST(BlazeFaceAnchors, TwoGridsOfCellCentres) {
    const auto anchors = buildShortRangeAnchors();
    ASSERT_EQ(anchors.size(), 896u);
    // First grid: 16x16 cells, two anchors per cell, centres at (2i+1)/32, so one row spans 32
    // anchors and anchors[32] starts the second row.
    EXPECT_EQ(anchors[0], glm::vec2(1.0f / 32, 1.0f / 32));
    EXPECT_EQ(anchors[1], anchors[0]);
    EXPECT_EQ(anchors[2], glm::vec2(3.0f / 32, 1.0f / 32));
    EXPECT_EQ(anchors[32], glm::vec2(1.0f / 32, 3.0f / 32));
    EXPECT_EQ(anchors[511], glm::vec2(31.0f / 32, 31.0f / 32));
    // Second grid, from anchor 512: 8x8 cells, six anchors per cell, centres at (2i+1)/16.
    EXPECT_EQ(anchors[512], glm::vec2(1.0f / 16, 1.0f / 16));
    EXPECT_EQ(anchors[517], anchors[512]);
    EXPECT_EQ(anchors[518], glm::vec2(3.0f / 16, 1.0f / 16));
    EXPECT_EQ(anchors[895], glm::vec2(15.0f / 16, 15.0f / 16));
}

TEST(BlazeFaceDecoding, TheWinningAnchorsRegressorsAreOffsetsFromItsCentre) {
    Outputs outputs;
    // Anchor 700 also scores above the minimum; the 0.9 at anchor 512 wins.
    outputs.classificators[512] = logitOf(0.9f);
    outputs.classificators[700] = logitOf(0.8f);
    float* r = outputs.regressors.data() + 512 * valuesPerAnchor;
    // Each value is divided by 128: offset (0.1, -0.05), size (0.25, 0.375), then six keypoint
    // offsets.
    const float values[16] = {12.8f, -6.4f, 32, 48, 1.28f, 2.56f, 3.84f, 5.12f, 6.4f, 7.68f, 0, 0, -1.28f, -2.56f, 64, 128};
    std::copy(std::begin(values), std::end(values), r);

    const auto detection = decode(outputs);
    ASSERT_TRUE(detection);
    EXPECT_NEAR(detection->score, 0.9f, 1e-6);
    // Centre (0.0625 + 0.1, 0.0625 - 0.05), size (0.25, 0.375).
    EXPECT_NEAR(detection->box.x, 0.1625f - 0.125f, 1e-6);
    EXPECT_NEAR(detection->box.y, 0.0125f - 0.1875f, 1e-6);
    EXPECT_NEAR(detection->box.z, 0.25f, 1e-6);
    EXPECT_NEAR(detection->box.w, 0.375f, 1e-6);
    // Keypoint k is the anchor plus its two values over 128: 1.28 and 2.56 give 0.0625 + (0.01,
    // 0.02). The last one, (0.5625, 1.0625), shows keypoints are not clamped to the frame.
    const glm::vec2 keypoints[6] = {{0.0725f, 0.0825f}, {0.0925f, 0.1025f}, {0.1125f, 0.1225f},
                                    {0.0625f, 0.0625f}, {0.0525f, 0.0425f}, {0.5625f, 1.0625f}};
    ASSERT_EQ(detection->keypoints.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(detection->keypoints[k].x, keypoints[k].x, 1e-6) << k;
        EXPECT_NEAR(detection->keypoints[k].y, keypoints[k].y, 1e-6) << k;
    }
}

TEST(BlazeFaceDecoding, OnlyAScoreStrictlyAboveTheMinimumWins) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> logits; // anchor, logit; every other anchor is at -5
        std::optional<int> winner;
    };
    const Case cases[] = {
        {"nothing confident", {}, std::nullopt},
        {"a score of exactly the minimum", {{10, 0.0f}}, std::nullopt},
        {"just above the minimum", {{10, 0.01f}}, 10},
        {"equal best scores: the lower anchor", {{300, 2.0f}, {40, 2.0f}, {41, 1.0f}}, 40},
        {"logits beyond +-100 are clamped, so they tie", {{7, 1000.0f}, {3, 100.0f}}, 3},
        {"a NaN logit never wins", {{5, nan}}, std::nullopt},
        {"a NaN logit does not hide a face", {{5, nan}, {6, 1.0f}}, 6},
    };
    for (const auto& c : cases) {
        Outputs outputs;
        for (const auto& [anchor, logit] : c.logits) {
            outputs.classificators[anchor] = logit;
        }
        const auto detection = decode(outputs);
        ASSERT_EQ(detection.has_value(), c.winner.has_value()) << c.name;
        if (c.winner) {
            const glm::vec2 anchor = buildShortRangeAnchors()[*c.winner];
            // With zero regressors the box is centred on the anchor with zero size, which
            // identifies the winning anchor.
            EXPECT_EQ(detection->box, glm::vec4(anchor, 0, 0)) << c.name;
        }
    }
}

TEST(BlazeFaceDecoding, OutputsOfOtherLengthsAreReadWithinBounds) {
    Outputs longer;
    // Fifty is far above the minimum, but those extra entries lie past anchor 895, so no face is
    // found.
    longer.classificators.resize(anchorCount + 4, 50.0f); // scores past anchor 895 are not read
    EXPECT_FALSE(decode(longer));

    Outputs shortRegressors;
    shortRegressors.classificators[895] = 3.0f;
    // Anchor 895 needs 16 values starting at 895*16; one short means it cannot be decoded.
    shortRegressors.regressors.resize(895 * valuesPerAnchor + 15);
    EXPECT_FALSE(decode(shortRegressors));

    Outputs fewScores;
    fewScores.classificators = {-1.0f, 2.0f};
    ASSERT_TRUE(decode(fewScores));
    // Only two scores: anchor 1 (logit 2) wins, and it shares its centre with anchor 0.
    EXPECT_EQ(decode(fewScores)->box, glm::vec4(1.0f / 32, 1.0f / 32, 0, 0));

    fewScores.classificators.clear();
    EXPECT_FALSE(decode(fewScores));
}
