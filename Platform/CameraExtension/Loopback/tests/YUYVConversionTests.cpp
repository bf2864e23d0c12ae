#include "Platform/CameraExtension/Loopback/YUYVConversion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vcam::loopback {
namespace {

struct PairCase {
    const char* name;
    std::array<std::uint8_t, 8> bgra; // two pixels
    std::array<std::uint8_t, 4> yuyv; // computed by hand from the formulas
};

const PairCase pairCases[] = {
    {"black", {0, 0, 0, 255, 0, 0, 0, 255}, {16, 128, 16, 128}},
    {"white", {255, 255, 255, 255, 255, 255, 255, 255}, {235, 128, 235, 128}},
    {"red", {0, 0, 255, 255, 0, 0, 255, 255}, {82, 90, 82, 240}},
    {"green", {0, 255, 0, 255, 0, 255, 0, 255}, {144, 54, 144, 34}},
    {"blue", {255, 0, 0, 255, 255, 0, 0, 255}, {41, 240, 41, 110}},
    {"two different pixels, alpha ignored", {10, 20, 30, 0, 200, 100, 50, 77}, {35, 151, 99, 116}},
};

// Rows of 26 pixels (a block of sixteen, one of eight and a last pair: each width of vector code
// and the tail) with padding, every pair position holding each case in turn, so that every lane
// meets every case.
TEST(YUYVConversionTests, EveryPairPositionGivesTheHandComputedValues) {
    constexpr int width = 26;
    constexpr int height = 3;
    constexpr std::size_t sourceRow = width * 4 + 24;
    constexpr std::size_t targetRow = width * 2 + 10;
    constexpr int caseCount = static_cast<int>(std::size(pairCases));
    for (int shift = 0; shift < width / 2; ++shift) {
        std::vector<std::uint8_t> bgra(sourceRow * height, 0xEE);
        std::vector<std::uint8_t> yuyv(targetRow * height, 0xEE);
        for (int y = 0; y < height; ++y) {
            for (int pair = 0; pair < width / 2; ++pair) {
                const PairCase& sample = pairCases[(pair + shift + y) % caseCount];
                std::copy(sample.bgra.begin(), sample.bgra.end(), bgra.begin() + y * sourceRow + pair * 8);
            }
        }
        convertBGRAToYUYV(bgra.data(), sourceRow, yuyv.data(), targetRow, width, height);
        for (int y = 0; y < height; ++y) {
            for (int pair = 0; pair < width / 2; ++pair) {
                const PairCase& sample = pairCases[(pair + shift + y) % caseCount];
                SCOPED_TRACE(std::string(sample.name) + " at pair " + std::to_string(pair) + " of row " +
                             std::to_string(y));
                const std::uint8_t* got = yuyv.data() + y * targetRow + pair * 4;
                EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4),
                          std::vector<std::uint8_t>(sample.yuyv.begin(), sample.yuyv.end()));
            }
            // The row padding is left alone.
            EXPECT_EQ(yuyv[y * targetRow + width * 2], 0xEE);
        }
    }
}

TEST(YUYVConversionTests, BlackFillCoversTheImageOnly) {
    std::vector<std::uint8_t> yuyv(2 * 12, 0);
    fillYUYVBlack(yuyv.data(), 12, 4, 2);
    const std::vector<std::uint8_t> row{16, 128, 16, 128, 16, 128, 16, 128, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(yuyv.begin(), yuyv.begin() + 12), row);
    EXPECT_EQ(std::vector<std::uint8_t>(yuyv.begin() + 12, yuyv.end()), row);
}

} // namespace
} // namespace vcam::loopback
