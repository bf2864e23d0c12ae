#include "PallavornCore/Tracking/BlazeFaceInput.hpp"
#include "PallavornCore/Tracking/MeshCropWarp.hpp"
#include "PallavornCore/Tracking/tests/TrackingTestFrames.hpp"

#include <gtest/gtest.h>

#include <numbers>

using namespace pallavorn;
using namespace tracking_test;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

video::PixelBufferPoolRef squarePool(int side) {
    return video::PixelBufferPool::create({side, side, video::kPixelFormat32BGRA, 2}).pool;
}

// Blue counts columns, green rows, red stays 7: every frame pixel is told apart by its first two
// bytes.
BGR coordinates(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7};
}

} // namespace

TEST(BlazeFaceInput, StretchesTheFrameOnACornerAlignedGrid) {
    auto frame = paintedFrame(256, 200, coordinates);
    auto input = BlazeFaceInput::resizeToInput(*frame, *squarePool(128));
    ASSERT_TRUE(input);
    struct Case {
        int x, y;
        Pixel expected;
    };
    // Output x samples frame column x * 255 / 127, output y frame row y * 199 / 127, truncated
    // after interpolating; bytes keep the frame's order and alpha is opaque.
    const Case cases[] = {
        {0, 0, {0, 0, 7, 255}},
        {127, 127, {255, 199, 7, 255}},
        {1, 1, {2, 1, 7, 255}},
        {64, 100, {128, 156, 7, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedPixel(*input, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST(BlazeFaceInput, AOnePixelWideFrameFillsEveryColumnFromItsOnlyColumn) {
    auto frame = paintedFrame(1, 128, coordinates);
    auto input = BlazeFaceInput::resizeToInput(*frame, *squarePool(128));
    ASSERT_TRUE(input);
    for (const int x : {0, 50, 127}) {
        EXPECT_EQ(storedPixel(*input, x, 90), (Pixel{0, 90, 7, 255})) << x;
    }
}

TEST(MeshCropWarp, AnUnturnedRegionCopiesTheFrameUnderIt) {
    auto frame = paintedFrame(200, 150, coordinates);
    // Side 64 centred at (100, 70): crop pixel (i, j) is frame pixel (68 + i, 38 + j).
    const auto placement = CropPlacement::of(Roi{{100, 70}, 64, 0}, 64);
    auto crop = MeshCropWarp::warpToPixelBuffer(*frame, *squarePool(64), placement, 64);
    ASSERT_TRUE(crop);
    for (const auto& [i, j] : {std::pair{0, 0}, {63, 0}, {10, 40}, {63, 63}}) {
        EXPECT_EQ(storedPixel(*crop, i, j), (Pixel{static_cast<std::uint8_t>(68 + i), static_cast<std::uint8_t>(38 + j), 7, 255}));
    }
}

TEST(MeshCropWarp, ATurnedRegionRunsItsRowsAlongTheAngle) {
    auto frame = paintedFrame(200, 150, coordinates);
    // A quarter turn clockwise: the crop's rows run down the frame and its columns to the left,
    // from the corner (132, 38).
    const auto placement = CropPlacement::of(Roi{{100, 70}, 64, std::numbers::pi_v<float> / 2}, 64);
    auto crop = MeshCropWarp::warpToPixelBuffer(*frame, *squarePool(64), placement, 64);
    ASSERT_TRUE(crop);
    EXPECT_EQ(storedPixel(*crop, 0, 0), (Pixel{132, 38, 7, 255}));
    EXPECT_EQ(storedPixel(*crop, 10, 0), (Pixel{132, 48, 7, 255}));
    EXPECT_EQ(storedPixel(*crop, 0, 10), (Pixel{122, 38, 7, 255}));
}

TEST(MeshCropWarp, PartsOutsideTheFrameRepeatTheNearestEdgePixel) {
    auto frame = paintedFrame(100, 80, coordinates);
    // Side 40 at (0, 79): the crop starts at (-20, 59) and reaches (19, 98).
    const auto placement = CropPlacement::of(Roi{{0, 79}, 40, 0}, 40);
    auto crop = MeshCropWarp::warpToPixelBuffer(*frame, *squarePool(40), placement, 40);
    ASSERT_TRUE(crop);
    EXPECT_EQ(storedPixel(*crop, 0, 0), (Pixel{0, 59, 7, 255}));
    EXPECT_EQ(storedPixel(*crop, 39, 39), (Pixel{19, 79, 7, 255}));
    EXPECT_EQ(storedPixel(*crop, 25, 5), (Pixel{5, 64, 7, 255}));
}

TEST(MeshCropWarp, ARegionThatIsNotANumberStillGivesACrop) {
    auto frame = paintedFrame(30, 20, coordinates);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Roi& region : {Roi{{nan, 5}, 10, 0}, Roi{{5, 5}, nan, 0}, Roi{{5, 5}, 10, nan},
                              Roi{{5, 5}, std::numeric_limits<float>::infinity(), 0}}) {
        const auto placement = CropPlacement::of(region, 16);
        EXPECT_TRUE(MeshCropWarp::warpToPixelBuffer(*frame, *squarePool(16), placement, 16));
        std::vector<float> packed(16 * 16 * 3);
        EXPECT_TRUE(MeshCropWarp::warpAndPack(*frame, placement, 16, packed));
    }
}

TEST(MeshCropWarp, PackedCropsAreRedGreenBlueFractionsWithoutRounding) {
    auto frame = paintedFrame(4, 4, [](int x, int y) { return BGR{static_cast<std::uint8_t>(x * 85), 40, static_cast<std::uint8_t>(y)}; });
    // Half-pixel steps from the frame's corner: every second sample falls between two columns.
    const auto placement = CropPlacement::of(Roi{{1, 1}, 2, 0}, 4);
    std::vector<float> packed(4 * 4 * 3);
    ASSERT_TRUE(MeshCropWarp::warpAndPack(*frame, placement, 4, packed));
    const auto at = [&](int column, int row, int channel) { return packed[(row * 4 + column) * 3 + channel]; };
    EXPECT_FLOAT_EQ(at(0, 0, 0), 0.0f);          // red: the frame's row
    EXPECT_FLOAT_EQ(at(0, 2, 0), 1.0f / 255);
    EXPECT_FLOAT_EQ(at(3, 0, 1), 40.0f / 255);   // green
    EXPECT_FLOAT_EQ(at(2, 0, 2), 85.0f / 255);   // blue: the frame's column x 85
    EXPECT_FLOAT_EQ(at(1, 0, 2), 42.5f / 255);   // halfway, not truncated to 42
}
