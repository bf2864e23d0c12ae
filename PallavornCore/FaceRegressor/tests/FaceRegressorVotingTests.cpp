/*
 * Checks decodePerChannel, which turns channel-major logits into one patch point and one score per
 * landmark by voting over the grid cells. Each landmark has three channels: a cell score map, then
 * x and y offsets. Cell coordinates become pixels through a cell size of 16.5 on the 8 × 8 grid
 * and 33 on a grid 4 wide, and the final flag adds half a cell. Bad sizes and unusable score maps
 * throw FaceRegressorVotingError, and FaceRegressorModelOutput::decodeVoting runs the same decode
 * on the model's 8 × 8 grid.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunning.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorVoting.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using FaceRegressorVoting::decodePerChannel;

namespace {

constexpr std::size_t cells = 64;

// Logits of 104 landmarks on the 8 x 8 grid: flat score maps and zero offsets, except for
// landmark `index`, whose cell (x, y) is raised by `lift` and carries the offsets (dx, dy).
std::vector<float> logitsWithPeak(std::size_t index, int x, int y, float lift, float dx, float dy) {
    std::vector<float> logits(312 * cells, 0);
    const std::size_t cell = static_cast<std::size_t>(y * 8 + x);
    // Channel 3 * index is the score map and the next two hold the x and y offsets; each channel
    // is a block of 64 cells numbered y * 8 + x.
    logits[3 * index * cells + cell] = lift;
    logits[(3 * index + 1) * cells + cell] = dx;
    logits[(3 * index + 2) * cells + cell] = dy;
    return logits;
}

} // namespace

TEST(FaceRegressorVoting, FlatMapsVoteForTheGridCentre) {
    const auto plain = decodePerChannel(std::vector<float>(312 * cells, 0), 312, 8, 8, false);
    ASSERT_EQ(plain.points104Patch.size(), 104u);
    // Flat scores weigh all cells equally, so each coordinate is the mean cell index 3.5 times
    // 16.5 pixels: 57.75.
    EXPECT_EQ(plain.points104Patch[0], glm::vec2(57.75f, 57.75f));
    EXPECT_EQ(plain.scores[103], 0);
    const auto half = decodePerChannel(std::vector<float>(312 * cells, 0), 312, 8, 8, true);
    // The half-cell shift moves the mean to 4 cells, and 4 * 16.5 = 66.
    EXPECT_EQ(half.points104Patch[50], glm::vec2(66, 66));
}

TEST(FaceRegressorVoting, ADominantCellPlacesThePointWithItsOffsets) {
    // Cell (2, 5), raised by 100, dominates the vote. With the half-cell shift on, x = (2 + 0.25 +
    // 0.5) * 16.5 and y = (5 - 0.5 + 0.5) * 16.5.
    const auto output = decodePerChannel(logitsWithPeak(7, 2, 5, 100, 0.25f, -0.5f), 312, 8, 8, true);
    EXPECT_NEAR(output.points104Patch[7].x, 2.75f * 16.5f, 1e-3f);
    EXPECT_NEAR(output.points104Patch[7].y, 5 * 16.5f, 1e-3f);
    EXPECT_EQ(output.scores[7], 100);
    EXPECT_EQ(output.points104Patch[6], glm::vec2(66, 66)); // its neighbours are untouched
    EXPECT_EQ(output.points104Patch[8], glm::vec2(66, 66));
}

TEST(FaceRegressorVoting, BothCoordinatesScaleByTheGridWidth) {
    // 4 x 2 cells: the flat centre (1.5, 0.5) cells, 33 pixels a cell.
    const auto output = decodePerChannel(std::vector<float>(3 * 8, 0), 3, 4, 2, false);
    EXPECT_EQ(output.points104Patch, std::vector<glm::vec2>{glm::vec2(49.5f, 16.5f)});
}

TEST(FaceRegressorVoting, UnusableScoreMapsFailTheirLandmark) {
    const float nan = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float score;      // written into every cell of landmark 3's score map
        bool oneCellOnly; // or into its first cell only
    } cases[] = {
        {"all NaN", nan, false},
        {"one NaN", nan, true},
        {"all minus infinity", -infinity, false},
        {"one plus infinity", infinity, true},
    };
    for (const auto& c : cases) {
        std::vector<float> logits(312 * cells, 0);
        for (std::size_t cell = 0; cell < (c.oneCellOnly ? 1 : cells); ++cell) {
            // Channel 9 = 3 * 3 is landmark 3's score map. NaN in any cell, minus infinity in
            // every cell, or plus infinity in one cell each leave the vote weights unusable, and
            // the error names landmark 3.
            logits[9 * cells + cell] = c.score;
        }
        EXPECT_EQ(caught<FaceRegressorVotingError>([&] { decodePerChannel(logits, 312, 8, 8, false); }),
                  FaceRegressorVotingError::invalidWeightSum(3))
            << c.name;
    }
}

TEST(FaceRegressorVoting, RejectsInconsistentSizes) {
    const std::vector<float> logits(19968, 0);
    // The array holds 19968 = 312 * 64 logits, but a 4 × 4 grid expects 312 * 16 = 4992; the
    // expected count is reported first.
    EXPECT_EQ(caught<FaceRegressorVotingError>([&] { decodePerChannel(logits, 312, 4, 4, false); }),
              FaceRegressorVotingError::invalidLogitCount(4992, 19968));
    EXPECT_EQ(caught<FaceRegressorVotingError>([&] { decodePerChannel(logits, 312, 0, 8, false); }),
              FaceRegressorVotingError::invalidGridSize(0, 8));
    EXPECT_EQ(caught<FaceRegressorVotingError>([&] { decodePerChannel(logits, 312, 8, -1, false); }),
              FaceRegressorVotingError::invalidGridSize(8, -1));
    // Zero, a count not divisible by three, and a negative count are each rejected.
    for (const int channels : {0, 4, -3}) {
        EXPECT_EQ(caught<FaceRegressorVotingError>([&] { decodePerChannel(logits, channels, 8, 8, false); }),
                  FaceRegressorVotingError::invalidChannelCount(channels));
    }
    // A count no 64-bit integer holds is reported as the largest one.
    constexpr int huge = std::numeric_limits<int>::max();
    // 312 * (2^31 - 1)² is about 1.4e21, past the int64 maximum of about 9.2e18.
    EXPECT_EQ(caught<FaceRegressorVotingError>([&] { decodePerChannel(logits, 312, huge, huge, false); }),
              FaceRegressorVotingError::invalidLogitCount(std::numeric_limits<std::int64_t>::max(), 19968));
}

TEST(FaceRegressorModelOutput, DecodesOnTheModelGrid) {
    // A single peak at cell (7, 0) with zero offsets decodes to (7 * 16.5, 0) when the half-cell
    // shift is off.
    const FaceRegressorModelOutput output{logitsWithPeak(0, 7, 0, 100, 0, 0), 0.9f, std::nullopt};
    const auto voting = output.decodeVoting(false);
    EXPECT_NEAR(voting.points104Patch[0].x, 7 * 16.5f, 1e-3f);
    EXPECT_NEAR(voting.points104Patch[0].y, 0, 1e-3f);
}
