/*
 * Tests the GPU renderer's passthrough path by rendering the test photo frame and reading its
 * output texture back as an RGBA image. The fixture shares one plain and one mirroring renderer
 * across its tests. Their results are compared with the photo byte for byte, with a CPU mirror of
 * it, or through mean colour statistics computed here. Separate renderers check the ring of output
 * textures and the refusal of non-BGRA frames.
 */
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"
#include "Platform/Compute/Resources.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;
using namespace retouch_test;

namespace {

// Mean of red minus blue and mean luma over the image.
struct ColourBalance {
    double redMinusBlue = 0;
    double luma = 0;
};

// Each pixel adds its value divided by the pixel count, so the sums end as means over the image.
// Luma uses the BT.601 weights, and alpha at i + 3 is skipped. The count comes from width times
// height, so rgba must hold exactly four bytes per pixel. For example, one pure red pixel in a
// two-pixel image adds 255 / 2 = 127.5 to redMinusBlue.
ColourBalance balanceOf(const graphics::Image& image) {
    ColourBalance balance;
    const double count = double(image.width) * image.height;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        balance.redMinusBlue += (image.rgba[i] - image.rgba[i + 2]) / count;
        balance.luma += (0.299 * image.rgba[i] + 0.587 * image.rgba[i + 1] + 0.114 * image.rgba[i + 2]) / count;
    }
    return balance;
}

// The copy keeps the size and everything else of the source. Each row's column x then takes column
// width - 1 - x, so in a 512-wide image column 0 takes column 511.
graphics::Image mirrored(const graphics::Image& image) {
    graphics::Image result = image;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::copy_n(image.pixel(image.width - 1 - x, y), 4, result.pixel(x, y));
        }
    }
    return result;
}

class PassthroughTest : public ::testing::Test {
protected:
    // Function-local statics are built once, on first use, and reused by every fixture test, so
    // all of them render through the same two renderers. The configurations differ only in the
    // fifth argument, which is the one that turns on mirroring here.
    static GpuRetouchRenderer& renderer(bool mirror) {
        static GpuRetouchRenderer plain(
            RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::fused, false, false));
        static GpuRetouchRenderer mirroring(
            RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::fused, true, false));
        return mirror ? mirroring : plain;
    }

    // Renders one frame of the test photo and reads the output texture back to the CPU for
    // comparison.
    static graphics::Image passthrough(bool mirror, const RetouchSettings& settings) {
        return readTexture(renderer(mirror).renderPassthrough(graceHopperFrame(), settings).outputTexture);
    }
};

} // namespace

TEST_F(PassthroughTest, CopiesOrMirrorsTheFrameExactly) {
    EXPECT_EQ(passthrough(false, neutralSettings()).rgba, graceHopperImage().rgba);
    EXPECT_EQ(passthrough(true, neutralSettings()).rgba, mirrored(graceHopperImage()).rgba);
}

// The natural tone must leave every byte alone. Every other tone must move some pixel by more than
// 4 while keeping mean luma within 25 of the photo's. Warm must also raise mean red minus blue by
// more than 8, and window must lower it.
TEST_F(PassthroughTest, NaturalToneChangesNothingAndWarmWarms) {
    auto settings = neutralSettings();
    const auto original = balanceOf(graceHopperImage());
    for (const auto tone : allRetouchTones) {
        settings.tone = tone;
        const auto graded = passthrough(false, settings);
        if (tone == RetouchTone::natural) {
            EXPECT_EQ(graded.rgba, graceHopperImage().rgba);
            continue;
        }
        EXPECT_GT(largestDifference(graded, graceHopperImage()), 4) << caseName(tone) << " changed nothing";
        const auto balance = balanceOf(graded);
        // No look turns the picture into something else.
        EXPECT_NEAR(balance.luma, original.luma, 25) << caseName(tone);
        if (tone == RetouchTone::warm) {
            EXPECT_GT(balance.redMinusBlue, original.redMinusBlue + 8);
        }
        if (tone == RetouchTone::window) {
            EXPECT_LT(balance.redMinusBlue, original.redMinusBlue);
        }
    }
}

// The montage mode replaces only retouched frames; the passthrough then shows the plain frame.
TEST_F(PassthroughTest, MontageModeSkipsTheGrade) {
    auto settings = neutralSettings();
    settings.tone = RetouchTone::warm;
    settings.debugMode = RetouchDebugMode::montage;
    EXPECT_EQ(passthrough(false, settings).rgba, graceHopperImage().rgba);
}

// Sharpening at -1 changes nothing. At 2.5 the output is byte-identical to the output at 1, so
// values above 1 act as 1.
TEST_F(PassthroughTest, SharpeningIsClampedAndOffAtZeroOrBelow) {
    auto settings = neutralSettings();
    settings.sharpen = -1;
    EXPECT_EQ(passthrough(false, settings).rgba, graceHopperImage().rgba);
    settings.sharpen = 1;
    const auto full = passthrough(false, settings);
    EXPECT_GT(largestDifference(full, graceHopperImage()), 10);
    settings.sharpen = 2.5f;
    EXPECT_EQ(passthrough(false, settings).rgba, full.rgba);
}

// Unmirrored, the last finishing pass writes the output itself; mirrored, a mirroring copy does.
// Both must show the same frame.
TEST_F(PassthroughTest, FinishingWritesTheSameFrameWithOrWithoutTheMirrorCopy) {
    // The three cases cover sharpening alone, tone alone, and both together, so each combination
    // of finishing passes is checked.
    const struct {
        float sharpen;
        RetouchTone tone;
    } cases[] = {{0.5f, RetouchTone::natural}, {0, RetouchTone::warm}, {0.5f, RetouchTone::warm}};
    for (const auto& c : cases) {
        auto settings = neutralSettings();
        settings.sharpen = c.sharpen;
        settings.tone = c.tone;
        // Mirroring the mirrored output back must reproduce the unmirrored output exactly.
        EXPECT_EQ(passthrough(false, settings).rgba, mirrored(passthrough(true, settings)).rgba)
            << "sharpen " << c.sharpen << ", " << caseName(c.tone);
    }
}

// Three sets in flight: frames of the preferred size take them in turn; a frame of another size
// gets a set of its own and leaves the turn where it was.
TEST(RendererRing, PreferredSizeFramesCycleThroughTheRing) {
    GpuRetouchRenderer renderer(RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::legacy, false, false));
    const auto frame = graceHopperFrame();
    const auto offSize = video::PixelBuffer::create(320, 240, video::kPixelFormat32BGRA).buffer;
    const auto first = renderer.renderPassthrough(frame, neutralSettings()).outputTexture;
    const auto second = renderer.renderPassthrough(frame, neutralSettings()).outputTexture;
    // At 320 x 240 this frame differs from the preferred 512-wide size.
    const auto own = renderer.renderPassthrough(offSize, neutralSettings()).outputTexture;
    const auto third = renderer.renderPassthrough(frame, neutralSettings()).outputTexture;
    const auto fourth = renderer.renderPassthrough(frame, neutralSettings()).outputTexture;

    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    // Three preferred-size frames take the three ring slots, and the fourth wraps back to the
    // first. The off-size frame in between does not advance the turn.
    EXPECT_EQ(fourth, first);
    EXPECT_EQ(own->width(), 320);
    EXPECT_EQ(own->height(), 240);
    for (const auto& ringTexture : {first, second, third}) {
        EXPECT_NE(own, ringTexture);
        EXPECT_EQ(ringTexture->width(), 512);
    }
}

TEST(RendererSource, RefusesFramesThatAreNotBGRA) {
    GpuRetouchRenderer renderer(RetouchPipelineConfiguration(64, 48, 2, RetouchCompositePath::legacy, false, false));
    const auto yuv = video::PixelBuffer::create(64, 48, video::kPixelFormat420YpCbCr8BiPlanarVideoRange).buffer;
    // The call must throw a RetouchError equal to unsupportedPixelFormat for that YUV format. If
    // it returns instead, FAIL ends the test.
    try {
        renderer.renderPassthrough(yuv, neutralSettings());
        FAIL() << "a YUV frame was rendered";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error, RetouchError::unsupportedPixelFormat(video::kPixelFormat420YpCbCr8BiPlanarVideoRange));
    }
}
