/*
 * Checks BitmapContext and TextLine by drawing into caller-owned BGRA memory and reading the bytes
 * back. Pixels wraps that memory with padded rows, and contextOver points a context at it, so each
 * assertion sees exactly the bytes the context wrote. The tests cover byte order, premultiplied
 * alpha, the bottom-left origin, sizes the context refuses, images drawn upright and scaled, and
 * text that is measured, drawn, and mirrored by a transform.
 */
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/TextLine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using graphics::BitmapContext;
using graphics::Font;
using graphics::RGBColor;
using graphics::TextLine;

// Caller-owned BGRA pixels with a row padding like a pixel buffer's.
struct Pixels {
    // Each row gets 64 bytes beyond its pixels: width 8 gives 96 bytes per row. Every byte starts
    // as 0xAB, so any byte the context never wrote still shows that value.
    Pixels(int width, int height) : width(width), height(height), bytesPerRow(width * 4 + 64),
                                    bytes(static_cast<std::size_t>(bytesPerRow) * height, 0xAB) {}

    std::array<std::uint8_t, 4> at(int x, int y) const {
        // Rows are addressed top-down in memory, so y here counts from the top, while the
        // context's coordinates count from the bottom.
        const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * bytesPerRow + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels with some colour in them (text), counted in a column range of every row.
    int inkInColumns(int from, int to) const {
        int count = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = from; x < to; ++x) {
                // Byte 2 of a BGRA pixel is red, and the white text used in these tests lights it
                // well above the black background.
                count += at(x, y)[2] > 40 ? 1 : 0;
            }
        }
        return count;
    }

    int width;
    int height;
    int bytesPerRow;
    std::vector<std::uint8_t> bytes;
};

// The context draws into the Pixels' own vector, so that vector must outlive the returned context.
std::unique_ptr<BitmapContext> contextOver(Pixels& pixels) {
    return BitmapContext::create(pixels.bytes.data(), pixels.width, pixels.height,
                                 static_cast<std::size_t>(pixels.bytesPerRow));
}

// A fill at y 0 lands in the last memory row, and one at y 5 lands in memory row 0. Orange (1,
// 0.5, 0) is stored as B 0, G 128, R 255. Half-transparent blue over opaque black comes out as
// blue 128 with alpha 255.
TEST(BitmapContext, WritesPremultipliedBGRAWithTheOriginAtTheBottomLeft) {
    Pixels pixels(8, 6);
    auto context = contextOver(pixels);
    ASSERT_TRUE(context);
    context->fill({0, 0, 8, 6}, RGBColor{0, 0, 0, 1});
    context->fill({0, 0, 2, 1}, RGBColor{1, 0.5, 0, 1});  // bottom-left corner
    context->fill({6, 5, 2, 1}, RGBColor{0, 0, 1, 0.5}); // top-right corner, half transparent

    EXPECT_EQ(pixels.at(0, 5), (std::array<std::uint8_t, 4>{0, 128, 255, 255}));
    EXPECT_EQ(pixels.at(7, 0), (std::array<std::uint8_t, 4>{128, 0, 0, 255})); // half blue over black
    EXPECT_EQ(pixels.at(3, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // The row padding is left alone.
    EXPECT_EQ(pixels.bytes[static_cast<std::size_t>(8 * 4)], 0xAB);
}

TEST(BitmapContext, RefusesSizesAndRowsItCannotDrawInto) {
    std::vector<std::uint8_t> bytes(1024);
    struct Case {
        int width;
        int height;
        std::size_t bytesPerRow;
    };
    // The cases are a zero width, a negative height, 12 bytes per row where 4 pixels need 16, and
    // 18 bytes per row, which is wider than 16 yet still refused.
    for (const Case& c : std::vector<Case>{{0, 4, 64}, {4, -1, 64}, {4, 4, 12}, {4, 4, 18}}) {
        EXPECT_FALSE(BitmapContext::create(bytes.data(), c.width, c.height, c.bytesPerRow))
            << c.width << "x" << c.height << " rows " << c.bytesPerRow;
    }
    // These overloads take no caller memory: a zero width is refused here too, and 4x4 succeeds.
    EXPECT_FALSE(BitmapContext::create(0, 10));
    EXPECT_TRUE(BitmapContext::create(4, 4));
}

TEST(BitmapContext, DrawsAnImageUprightAndScaledIntoItsRectangle) {
    auto source = BitmapContext::create(2, 2);
    // With the origin at the bottom, the rectangle at y 1 is the top row of the 2x2 source. The
    // two pixels that are never filled stay transparent.
    source->fill({0, 1, 1, 1}, RGBColor{1, 0, 0, 1}); // top-left red
    source->fill({1, 0, 1, 1}, RGBColor{0, 0, 1, 1}); // bottom-right blue
    const auto image = source->makeImage();
    // The green fill after makeImage would show in the drawings below if the image still shared
    // the context's pixels.
    source->fill({0, 0, 2, 2}, RGBColor{0, 1, 0, 1}); // the image is a copy: later drawing does not reach it

    Pixels pixels(4, 4);
    auto context = contextOver(pixels);
    context->drawImage(image, {0, 0, 4, 4});
    // Corners keep their colours; the pixels between them are blended.
    EXPECT_EQ(pixels.at(0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixels.at(3, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // This pixel held 0xAB bytes before the draw and ends up all zero, so the draw copies the
    // source pixel over the destination instead of blending with it.
    EXPECT_EQ(pixels.at(3, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})); // transparent parts replace

    // At its own size the copy is exact.
    Pixels same(2, 2);
    contextOver(same)->drawImage(image, {0, 0, 2, 2});
    EXPECT_EQ(same.at(0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(same.at(1, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(same.at(1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(TextLine, MeasuresByItsFontAndText) {
    const RGBColor white{1, 1, 1, 1};
    // The 60-point line is expected to measure about twice the 30-point line, within 5%, and the
    // doubled text more than twice the single word.
    const TextLine shortLine("Glimsora", Font::named("HelveticaNeue", 30), white);
    const TextLine longLine("Glimsora Glimsora", Font::named("HelveticaNeue", 30), white);
    const TextLine bigLine("Glimsora", Font::named("HelveticaNeue", 60), white);
    const auto small = shortLine.bounds();
    EXPECT_GT(small.width, 60);
    EXPECT_LT(small.y, 0); // the descent lies below the baseline
    EXPECT_GT(small.y + small.height, 20);
    EXPECT_GT(longLine.bounds().width, small.width * 2);
    EXPECT_NEAR(bigLine.bounds().width, small.width * 2, small.width * 0.05);
    EXPECT_EQ(TextLine("", Font::named("HelveticaNeue", 30), white).bounds().width, 0);
}

TEST(TextLine, DrawsAboveItsBaselineAndMirrorsWithTheContext) {
    const TextLine line("Hello", Font::named("HelveticaNeue-Medium", 40), RGBColor{1, 1, 1, 1});
    Pixels plain(200, 100);
    auto context = contextOver(plain);
    context->fill({0, 0, 200, 100}, RGBColor{0, 0, 0, 1});
    // In a 100-row context, baseline 40 counted from the bottom is memory row 60. Ink is counted
    // by the red byte on either side of that row.
    context->drawTextLine(line, 10, 40); // baseline 40 rows above the bottom: row 60 from the top
    int inkAbove = 0;
    int inkBelow = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (plain.at(x, y)[2] > 40) {
                ++(y < 60 ? inkAbove : inkBelow);
            }
        }
    }
    EXPECT_GT(inkAbove, 200);
    EXPECT_LT(inkBelow, inkAbove / 10); // "Hello" has no descenders
    EXPECT_GT(plain.inkInColumns(0, 100), 0);
    // The word starts at x 10 and is expected to end before column 150.
    EXPECT_EQ(plain.inkInColumns(150, 200), 0);

    Pixels mirrored(200, 100);
    auto mirroredContext = contextOver(mirrored);
    mirroredContext->fill({0, 0, 200, 100}, RGBColor{0, 0, 0, 1});
    // The translate and the mirror together map x to 200 − x. Text drawn from x 10 therefore runs
    // leftward from column 190, and its ink should match the plain drawing's ink in columns 0–100
    // to within 5%.
    mirroredContext->translate(200, 0);
    mirroredContext->scale(-1, 1);
    mirroredContext->drawTextLine(line, 10, 40);
    EXPECT_EQ(mirrored.inkInColumns(0, 50), 0);
    const int ink = plain.inkInColumns(0, 100);
    EXPECT_NEAR(mirrored.inkInColumns(100, 200), ink, ink * 0.05);
}

} // namespace
