/*
 * Draws a status card for each capture issue at three sizes and reads the pixels back into memory.
 * It then checks the ground colour, which bands of rows hold ink, centring, scaling with height,
 * and mirroring. It also checks each issue's stream status text and card copy, and that no card is
 * made without a positive size.
 */
#include "GlimsoraCameraExtension/FrameSource/StatusCardImage.hpp"
#include "Platform/Graphics/TextLine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace pallavorn;

constexpr std::array allIssues{CaptureIssue::permissionDenied, CaptureIssue::noCamera, CaptureIssue::cameraBusy,
                               CaptureIssue::modelResources, CaptureIssue::captureFailure};

// The card's pixels, read back through a context over memory like a pixel buffer's.
struct CardPixels {
    // Draws the image into a context over the struct's own buffer, at 4 bytes per pixel and width
    // × 4 bytes per row, so any pixel can be read by index.
    CardPixels(const graphics::BitmapImage& image)
        : width(image.width()), height(image.height()), bytes(static_cast<std::size_t>(width) * height * 4) {
        auto context = graphics::BitmapContext::create(bytes.data(), width, height, static_cast<std::size_t>(width) * 4);
        context->drawImage(image, {0, 0, static_cast<double>(width), static_cast<double>(height)});
    }
    // Pixel (x, y) starts at byte (y × width + x) × 4. For example, (2, 1) on a 1280-wide card
    // starts at byte 5128.
    const std::uint8_t* at(int x, int y) const { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    // Byte 2 is red in the B, G, R, A order the test reads. The ground's red is about 18, the
    // white title 255 and the grey subtitle about 199, so a threshold of 100 separates text from
    // ground.
    bool isInk(int x, int y) const { return at(x, y)[2] > 100; } // text is light on a dark ground

    // The smallest box around the ink in rows [top, bottom): left, right (exclusive), count.
    struct Ink {
        int left;
        int right;
        int count;
    };
    Ink inkInRows(int top, int bottom) const {
        // Left starts at width and right at 0, so the first ink pixel sets both. With no ink the
        // box stays inverted and the count stays 0.
        Ink ink{width, 0, 0};
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width; ++x) {
                if (isInk(x, y)) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x + 1);
                    ++ink.count;
                }
            }
        }
        return ink;
    }

    int width;
    int height;
    std::vector<std::uint8_t> bytes;
};

TEST(StatusCards, EveryIssueHasItsOwnStatusAndCopy) {
    EXPECT_STREQ(streamStatusText(CaptureIssue::permissionDenied), "camera-permission-denied");
    EXPECT_STREQ(streamStatusText(CaptureIssue::noCamera), "no-camera");
    EXPECT_STREQ(streamStatusText(CaptureIssue::cameraBusy), "camera-busy");
    EXPECT_STREQ(streamStatusText(CaptureIssue::modelResources), "model-failure");
    EXPECT_STREQ(streamStatusText(CaptureIssue::captureFailure), "capture-failure");
    EXPECT_EQ(statusCardCopy(CaptureIssue::noCamera),
              (StatusCardCopy{"No camera found", "Connect a camera and Glimsora will resume automatically"}));
    EXPECT_EQ(statusCardCopy(CaptureIssue::modelResources).title, "Glimsora needs attention");
}

TEST(StatusCards, DrawTwoCentredMirroredLinesOnTheDarkGroundAtEverySize) {
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}, {640, 480}}) {
        for (const CaptureIssue issue : allIssues) {
            const auto image = makeStatusCardImage(statusCardCopy(issue), width, height);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->width(), width);
            const CardPixels card(*image);
            // The ground: RGB (0.07, 0.06, 0.08), opaque, stored B, G, R, A.
            const std::uint8_t* corner = card.at(0, 0);
            EXPECT_NEAR(corner[0], 0.08 * 255, 1);
            EXPECT_NEAR(corner[1], 0.06 * 255, 1);
            EXPECT_NEAR(corner[2], 0.07 * 255, 1);
            EXPECT_EQ(corner[3], 255);

            // Baselines at 0.52 and 0.44 of the height from the bottom: the title's ink is in
            // the band above its baseline, the subtitle's between the two baselines.
            const int titleBaseline = static_cast<int>(height * 0.48);
            const int subtitleBaseline = static_cast<int>(height * 0.56);
            // The title's band runs from height/12 above its baseline to 2 rows below it. At 720
            // rows that is rows 285 to 346. The subtitle's band starts 4 rows under the title
            // baseline.
            const auto title = card.inkInRows(titleBaseline - height / 12, titleBaseline + 2);
            const auto subtitle = card.inkInRows(titleBaseline + 4, subtitleBaseline + 2);
            EXPECT_GT(title.count, 100) << width;
            EXPECT_GT(subtitle.count, 100) << width;
            // No ink may lie more than height/8 above the title baseline or more than height/30
            // below the subtitle baseline.
            EXPECT_EQ(card.inkInRows(0, titleBaseline - height / 8).count, 0);
            EXPECT_EQ(card.inkInRows(subtitleBaseline + height / 30, height).count, 0);
            // Centred (lines wider than the card are cut at both edges).
            if (title.right - title.left < width - 2) {
                EXPECT_NEAR(title.left + title.right, width, 8) << width;
            }
            EXPECT_NEAR(subtitle.left + subtitle.right, width, 8) << width;
        }
    }
}

TEST(StatusCards, TitleScalesWithTheHeightAndReadsMirrored) {
    const auto small = makeStatusCardImage({"No camera found", ""}, 1280, 720);
    const auto large = makeStatusCardImage({"No camera found", ""}, 1920, 1080);
    const CardPixels smallCard(*small);
    const CardPixels largeCard(*large);
    const auto smallInk = smallCard.inkInRows(0, 720);
    const auto largeInk = largeCard.inkInRows(0, 1080);
    // The font size scales with height/1080, so 1080 rows against 720 should make the title's ink
    // 1.5 times as wide.
    EXPECT_NEAR(static_cast<double>(largeInk.right - largeInk.left) / (smallInk.right - smallInk.left), 1.5, 0.05);


    // The same line drawn unmirrored at the same place is the card's mirror image.
    auto reference = graphics::BitmapContext::create(1920, 1080);
    // The reference uses the card's ground colour, title font at scale 1, centring formula and
    // baseline, but without the mirroring transform.
    reference->fill({0, 0, 1920, 1080}, {0.07, 0.06, 0.08, 1});
    const graphics::TextLine line("No camera found", graphics::Font::named("HelveticaNeue-Medium", 66), {1, 1, 1, 1});
    reference->drawTextLine(line, (1920 - line.bounds().width) * 0.5 - line.bounds().x, 0.52 * 1080);
    const CardPixels plain(reference->makeImage());
    int differing = 0;
    int ink = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            ink += plain.isInk(x, y) ? 1 : 0;
            // Column x of the reference is compared with column 1919 − x of the card. Fewer than
            // one in twenty ink pixels may differ, which allows for antialiasing.
            differing += plain.isInk(x, y) != largeCard.isInk(1919 - x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 1000);
    EXPECT_LT(differing, ink / 20);
}

// A zero width or a negative height gives no image.
TEST(StatusCards, NoCardWithoutASize) {
    EXPECT_FALSE(makeStatusCardImage(statusCardCopy(CaptureIssue::noCamera), 0, 720));
    EXPECT_FALSE(makeStatusCardImage(statusCardCopy(CaptureIssue::noCamera), 1280, -1));
}

} // namespace
