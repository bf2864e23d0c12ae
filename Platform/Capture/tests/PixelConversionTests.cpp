#include "Platform/Capture/PixelConversion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace capture;

namespace {

using BGRA = std::array<int, 4>;

struct Image {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}
    BGRAView view() { return {pixels.data(), width, height, static_cast<std::size_t>(width) * 4}; }
    ConstBGRAView constView() const { return {pixels.data(), width, height, static_cast<std::size_t>(width) * 4}; }
    BGRA at(int x, int y) const {
        const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, BGRA value) {
        std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<std::uint8_t>(value[static_cast<std::size_t>(i)]);
        }
    }
};

void expectNear(const BGRA& actual, const BGRA& expected, int tolerance) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance)
            << "channel " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

} // namespace

// Colours worked out by hand from the BT.601 equations, R = 1.164 (Y - 16) + 1.596 (V - 128) and
// so on for video range, R = Y + 1.402 (V - 128) and so on for full range.
struct YCbCrCase {
    const char* name;
    YCbCrRange range;
    std::uint8_t y, u, v;
    BGRA expected;
};

class YCbCrColours : public ::testing::TestWithParam<YCbCrCase> {};

TEST_P(YCbCrColours, YUYVAndNV12GiveTheSameHandComputedColour) {
    const YCbCrCase& c = GetParam();
    // Two pixels sharing one chroma pair, two rows, so both layouts cover a whole chroma block.
    const std::uint8_t yuyvRow[4] = {c.y, c.u, c.y, c.v};
    std::vector<std::uint8_t> yuyv;
    for (int row = 0; row < 2; ++row) {
        yuyv.insert(yuyv.end(), yuyvRow, yuyvRow + 4);
        yuyv.insert(yuyv.end(), 4, 0xEE); // row padding the converter must skip
    }
    Image fromYUYV(2, 2);
    convertYUYVToBGRA(yuyv.data(), 8, c.range, fromYUYV.view());

    const std::uint8_t luma[4] = {c.y, c.y, c.y, c.y};
    const std::uint8_t chroma[2] = {c.u, c.v};
    Image fromNV12(2, 2);
    convertNV12ToBGRA(luma, 2, chroma, 2, c.range, fromNV12.view());

    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            expectNear(fromYUYV.at(x, y), c.expected, 1);
            expectNear(fromNV12.at(x, y), c.expected, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, YCbCrColours,
    ::testing::Values(YCbCrCase{"videoBlack", YCbCrRange::video, 16, 128, 128, {0, 0, 0, 255}},
                      YCbCrCase{"videoWhite", YCbCrRange::video, 235, 128, 128, {255, 255, 255, 255}},
                      YCbCrCase{"videoGrey", YCbCrRange::video, 126, 128, 128, {128, 128, 128, 255}},
                      YCbCrCase{"videoRed", YCbCrRange::video, 81, 90, 240, {0, 0, 255, 255}},
                      YCbCrCase{"videoBlue", YCbCrRange::video, 41, 240, 110, {255, 0, 0, 255}},
                      YCbCrCase{"videoBelowBlackClamps", YCbCrRange::video, 0, 128, 128, {0, 0, 0, 255}},
                      YCbCrCase{"fullWhite", YCbCrRange::full, 255, 128, 128, {255, 255, 255, 255}},
                      YCbCrCase{"fullGrey", YCbCrRange::full, 128, 128, 128, {128, 128, 128, 255}},
                      YCbCrCase{"fullOrange", YCbCrRange::full, 150, 80, 180, {65, 129, 223, 255}}),
    [](const auto& info) { return info.param.name; });

TEST(PixelConversion, ChromaIsSharedByPairsAndRowPairsOnly) {
    // A 3x3 NV12 image: chroma pairs cover 2x2 blocks; the odd last column and row use their own
    // block. Grey on the left block, red on the right, blue below.
    const std::uint8_t luma[3 * 3] = {126, 126, 81, 126, 126, 81, 41, 41, 41};
    const std::uint8_t chroma[2 * 4] = {128, 128, 90, 240, 240, 110, 240, 110};
    Image out(3, 3);
    convertNV12ToBGRA(luma, 3, chroma, 4, YCbCrRange::video, out.view());
    expectNear(out.at(1, 1), {128, 128, 128, 255}, 1);
    expectNear(out.at(2, 0), {0, 0, 255, 255}, 1);
    expectNear(out.at(0, 2), {255, 0, 0, 255}, 1);

    // YUYV with an odd width: the last pixel is the first of an incomplete pair.
    const std::uint8_t yuyv[8] = {126, 128, 126, 128, 81, 90, 0, 240};
    Image row(3, 1);
    convertYUYVToBGRA(yuyv, 8, YCbCrRange::video, row.view());
    expectNear(row.at(0, 0), {128, 128, 128, 255}, 1);
    expectNear(row.at(2, 0), {0, 0, 255, 255}, 1);
}

TEST(PixelConversion, ResampleFillsWithoutDistortionAndMirrors) {
    // Four columns of solid colour; halving keeps the columns in pairs.
    Image source(4, 2);
    const BGRA colours[4] = {{10, 0, 0, 255}, {20, 0, 0, 255}, {200, 0, 0, 255}, {210, 0, 0, 255}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            source.set(x, y, colours[x]);
        }
    }
    Image half(2, 1);
    resampleBGRA(source.constView(), half.view(), false);
    expectNear(half.at(0, 0), {15, 0, 0, 255}, 1);
    expectNear(half.at(1, 0), {205, 0, 0, 255}, 1);

    // A square from the 2:1 source keeps the middle, cutting a column off each side.
    Image square(2, 2);
    resampleBGRA(source.constView(), square.view(), false);
    expectNear(square.at(0, 0), colours[1], 0);
    expectNear(square.at(1, 1), colours[2], 0);

    Image mirrored(2, 2);
    resampleBGRA(source.constView(), mirrored.view(), true);
    expectNear(mirrored.at(0, 0), colours[2], 0);
    expectNear(mirrored.at(1, 0), colours[1], 0);

    // Upscaling interpolates between neighbours.
    Image wide(8, 2);
    resampleBGRA(source.constView(), wide.view(), false);
    expectNear(wide.at(0, 0), colours[0], 0);
    expectNear(wide.at(4, 0), {155, 0, 0, 255}, 1);
    expectNear(wide.at(7, 1), colours[3], 0);
}
