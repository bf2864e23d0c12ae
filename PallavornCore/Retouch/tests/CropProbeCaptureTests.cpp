#include "PallavornCore/Retouch/CropProbeCapture.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

namespace {

// Landmark records "<key> i x y" for the given indices, with x = i / 100 and y = 1 - x.
std::string landmarkLines(const std::string& key, int first, int last, const std::string& prefix = "") {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += prefix + key + " " + std::to_string(i) + " " + std::to_string(i / 100.0) + " " +
                std::to_string(1 - i / 100.0) + "\n";
    }
    return text;
}

std::int64_t failingCount(const std::string& text) {
    try {
        CropProbeCapture::parse(text);
    } catch (const RetouchError& error) {
        EXPECT_EQ(error.errorCase(), RetouchError::Case::invalidLandmarkCount);
        return error.code();
    }
    ADD_FAILURE() << "parse succeeded";
    return -1;
}

} // namespace

TEST(CropProbeCapture, ReadsKeysWithLogPrefixesAndDefaults) {
    const auto capture = CropProbeCapture::parse("[12:00:01 probe] cropSize 320 512\n"
                                                 "textureScale 0.625 abc\r\n"
                                                 "faceCenterMouthWeight   0.35  \n"
                                                 "unknown 1 2 3\n"
                                                 "G 10 20 300 128 64 255 extra\n"
                                                 "G 1 2 3 4 5\n" +
                                                 landmarkLines("L", 0, 92, "[p] "));
    EXPECT_EQ(capture.cropSize, glm::ivec2(320, 512));
    EXPECT_EQ(capture.textureScale, glm::vec2(0.625f, 1.0f));
    EXPECT_FLOAT_EQ(capture.faceCenterMouthWeight, 0.35f);
    ASSERT_EQ(capture.gridSamples.size(), 1u);
    EXPECT_EQ(capture.gridSamples[0], (CropProbeGridSample{{10, 20}, {0, 128, 64, 255}}));
    EXPECT_EQ(capture.landmarks.coordinateSpace, FaceLandmarkCoordinateSpace::normalized);
    EXPECT_FLOAT_EQ(capture.landmarks.points[50].x, 0.5f);
}

TEST(CropProbeCapture, IgnoresShortLinesAndTabSeparatedPieces) {
    const auto capture = CropProbeCapture::parse("cropSize 320\ncropSize\t320\t512\n" + landmarkLines("L", 0, 92));
    EXPECT_EQ(capture.cropSize, glm::ivec2(0, 0));
}

TEST(CropProbeCapture, ChoosesTheFirstTableOnlyWhenItHolds93Entries) {
    const auto full = CropProbeCapture::parse(landmarkLines("LC", 0, 92) + landmarkLines("L", 0, 92));
    const auto fallback = CropProbeCapture::parse(landmarkLines("LC", 0, 91) + landmarkLines("L", 0, 92));
    EXPECT_EQ(full.landmarks, fallback.landmarks); // both tables hold the same points here
    // The first table wins when its values differ and it is complete.
    const auto distinct = CropProbeCapture::parse(landmarkLines("LC", 0, 92) + "L 0 9 9\n" + landmarkLines("L", 1, 92));
    EXPECT_FLOAT_EQ(distinct.landmarks.points[0].x, 0.0f);
    const auto second = CropProbeCapture::parse("LC 0 9 9\n" + landmarkLines("L", 0, 92));
    EXPECT_FLOAT_EQ(second.landmarks.points[0].x, 0.0f);
}

TEST(CropProbeCapture, LandmarkCountErrors) {
    EXPECT_EQ(failingCount(""), 0);
    // 93 entries whose indices skip 92 and include 93: the first table is chosen and yields 92.
    EXPECT_EQ(failingCount(landmarkLines("LC", 0, 91) + "LC 93 0.1 0.1\n"), 92);
    // Huge and negative indices are entries of the table but never points.
    EXPECT_EQ(failingCount(landmarkLines("L", 0, 90) + "L 9223372036854775807 1 1\nL -5 1 1\n"), 91);
    // A later record replaces an earlier one with the same index.
    EXPECT_EQ(failingCount(landmarkLines("L", 0, 91) + "L 91 0.5 0.5\n"), 92);
    // A record with an unparsable number is ignored.
    EXPECT_EQ(failingCount(landmarkLines("L", 0, 91) + "L 92 x 0.5\n"), 92);
}

TEST(CropProbeCapture, SplitsAtEveryKindOfLineBreak) {
    std::string text = landmarkLines("L", 0, 92);
    text += "cropSize 1 2\xE2\x80\xA8textureScale 2 3\xC2\x85" "faceCenterMouthWeight 0.5\vG 1 1 1 1 1 1\f";
    const auto capture = CropProbeCapture::parse(text);
    EXPECT_EQ(capture.cropSize, glm::ivec2(1, 2));
    EXPECT_EQ(capture.textureScale, glm::vec2(2, 3));
    EXPECT_FLOAT_EQ(capture.faceCenterMouthWeight, 0.5f);
    EXPECT_EQ(capture.gridSamples.size(), 1u);
}
