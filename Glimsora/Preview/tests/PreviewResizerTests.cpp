/*
 * Tests the preview resizer and the image renderer on BGRA pixel buffers. makePreviewBuffer must
 * stretch any frame to 1280×720 on each axis, optionally mirrored. It must also return a frame
 * already of that size as the same buffer, give black for a frame without pixels, and throw for
 * other formats. scaleBGRA is checked byte by byte against a bilinear blend worked out in the
 * test, and the renderer must copy a buffer into an opaque image that outlives it.
 */
#include "Glimsora/Preview/PixelBufferImageRenderer.hpp"
#include "Glimsora/Preview/PreviewPixelBufferResizer.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace glimsora;

namespace {

using Colour = std::array<std::uint8_t, 4>; // B, G, R, A
constexpr Colour red{0, 0, 255, 255};
constexpr Colour blue{255, 0, 0, 255};
constexpr Colour green{0, 255, 0, 255};

// A frame whose top quarter is a green band and whose lower part is red on the left half and
// blue on the right: a crop would cut the band, a box would add bars, a mirror would swap sides.
video::PixelBufferRef bandedFrame(int width, int height) {
    auto buffer = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    video::PixelBufferLock lock(*buffer);
    for (int y = 0; y < height; ++y) {
        // Rows are addressed by bytesPerRow, which can be larger than width × 4 when the buffer
        // pads its rows.
        auto* row = lock.data<std::uint8_t>() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            // Rows above height / 4 form the band; for 640×480 that is rows 0 to 119.
            const Colour& colour = y < height / 4 ? green : (x < width / 2 ? red : blue);
            std::copy(colour.begin(), colour.end(), row + x * 4);
        }
    }
    return buffer;
}

Colour pixelAt(video::PixelBuffer& buffer, int x, int y) {
    video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
    // The offset uses the row pitch too, and the lock is read-only since nothing is written.
    const auto* pixel = lock.data<std::uint8_t>() + std::size_t(y) * buffer.bytesPerRow() + std::size_t(x) * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

struct StretchCase {
    int width;
    int height;
    bool mirrorX;
};

class StretchTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchTest, FillsThePreviewWithTheWholeFrameStretchedOnEachAxis) {
    const StretchCase c = GetParam();
    PreviewPixelBufferResizer resizer;
    const auto source = bandedFrame(c.width, c.height);
    const auto output = resizer.makePreviewBuffer(source, c.mirrorX);
    ASSERT_EQ(output->width(), 1280);
    ASSERT_EQ(output->height(), 720);
    const Colour& left = c.mirrorX ? blue : red;
    const Colour& right = c.mirrorX ? red : blue;
    // The band keeps its quarter of the height whatever the aspect ratio: 180 of 720 rows.
    EXPECT_EQ(pixelAt(*output, 660, 0), green);
    // Rows 178 and 182 lie two rows either side of the band's edge at 180, so the blended rows at
    // the edge are not sampled.
    EXPECT_EQ(pixelAt(*output, 660, 178), green);
    EXPECT_EQ(pixelAt(*output, 660, 182), right);
    EXPECT_EQ(pixelAt(*output, 0, 719), left);
    // Columns 636 and 643 lie either side of the halfway column 640, for the same reason.
    EXPECT_EQ(pixelAt(*output, 636, 400), left);
    EXPECT_EQ(pixelAt(*output, 643, 400), right);
    EXPECT_EQ(pixelAt(*output, 1279, 719), right);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StretchTest,
                         ::testing::Values(StretchCase{1920, 1080, false}, StretchCase{640, 480, false},
                                           StretchCase{640, 480, true}, StretchCase{1280, 720, true},
                                           StretchCase{320, 960, false}),
                         [](const auto& info) {
                             const StretchCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    (c.mirrorX ? "Mirrored" : "");
                         });

TEST(PreviewResizer, PassesAFrameOfThePreviewSizeOnWithoutACopy) {
    PreviewPixelBufferResizer resizer;
    const auto source = bandedFrame(1280, 720);
    // A 1280×720 unmirrored frame comes back as the very same buffer reference.
    EXPECT_EQ(resizer.makePreviewBuffer(source, false), source);
}

TEST(PreviewResizer, AFrameWithoutPixelsGivesABlackPreview) {
    PreviewPixelBufferResizer resizer;
    const auto empty = video::PixelBuffer::create(0, 720, video::kPixelFormat32BGRA).buffer;
    const auto output = resizer.makePreviewBuffer(empty, false);
    // A zero-width buffer yields opaque black.
    EXPECT_EQ(pixelAt(*output, 640, 360), (Colour{0, 0, 0, 255}));
}

TEST(PreviewResizer, RefusesFramesThatAreNotBGRA) {
    PreviewPixelBufferResizer resizer;
    // The renderer test below gets an empty result for this same format, where the resizer throws.
    const auto yuyv = video::PixelBuffer::create(640, 480, video::fourCC("yuvs")).buffer;
    ASSERT_NE(yuyv, nullptr);
    try {
        resizer.makePreviewBuffer(yuyv, false);
        FAIL() << "a YUYV frame was scaled";
    } catch (const pallavorn::RetouchError& error) {
        EXPECT_EQ(error.errorCase(), pallavorn::RetouchError::Case::unsupportedPixelFormat);
    }
}

// Bilinear filtering blends neighbours: between two flat halves the edge is a gradient, and the
// blend of black and white is mid grey, not a rounding artefact.
TEST(PreviewResizer, BlendsNeighbouringPixels) {
    const std::array<std::uint8_t, 8> source{0, 0, 0, 255, 255, 255, 255, 255}; // black, white
    std::array<std::uint8_t, 16> destination{};
    // Worked: two pixels scaled to four. Output 1 sits at source 0.25 and takes 64/256 of white:
    // 255 × 64 / 256 = 63.75, which gives 64. Output 2 sits at 0.75: 191.25 gives 191. Outputs 0
    // and 3 fall outside the pixel centres and are clamped to the edge pixels.
    scaleBGRA(source.data(), 2, 1, 8, destination.data(), 4, 1, 16, false);
    EXPECT_EQ(destination[0], 0);
    EXPECT_EQ(destination[4], 64);
    EXPECT_EQ(destination[8], 191);
    EXPECT_EQ(destination[12], 255);
}

TEST(PixelBufferImageRenderer, CopiesTheBufferIntoAnOpaqueImageThatOutlivesIt) {
    auto buffer = bandedFrame(64, 32);
    {
        video::PixelBufferLock lock(*buffer);
        // The first pixel's alpha is set to 0; the rendered image must still read 255 there.
        lock.data<std::uint8_t>()[3] = 0; // a transparent pixel
    }
    const auto image = PixelBufferImageRenderer().render(*buffer);
    ASSERT_TRUE(image);
    // The buffer is released before the image is read, so the image must hold its own copy.
    buffer.reset();
    EXPECT_EQ(image->width(), 64);
    EXPECT_EQ(image->height(), 32);
    EXPECT_EQ(image->pixel(0, 0)[3], 255);
    EXPECT_EQ(image->pixel(0, 0)[1], 255); // green band
    EXPECT_EQ(image->pixel(63, 31)[0], 255); // blue corner
}

TEST(PixelBufferImageRenderer, RendersNothingOfAnotherFormat) {
    const auto yuyv = video::PixelBuffer::create(16, 16, video::fourCC("yuvs")).buffer;
    EXPECT_FALSE(PixelBufferImageRenderer().render(*yuyv));
}

} // namespace

// The scaler against the bilinear blend written out pixel by pixel (weights in 1/256, rounded
// once): frames smaller and larger than the preview, mirrored or not, rows with padding, each
// scaled in one band or several.
TEST(PreviewResizer, ScalesEveryPixelAsTheBilinearBlendOfItsFourNeighbours) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        bool mirrorX;
    };
    const auto taps = [](int from, int to, int i) {
        // The centre of output index i maps to source position (i + 0.5) × from / to − 0.5,
        // clamped to the frame. The lambda returns the two source taps, the second held at the
        // last index, and the second tap's weight in 1/256.
        const double position = std::clamp((i + 0.5) * (double(from) / to) - 0.5, 0.0, double(from - 1));
        const int first = int(std::floor(position));
        return std::array{first, std::min(first + 1, from - 1), int(std::lround((position - first) * 256))};
    };
    for (const Case c : {Case{1920, 1080, 1280, 720, false}, Case{333, 77, 1280, 720, true}, Case{7, 3, 5, 2, false},
                         Case{1281, 721, 640, 130, true}}) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight));
        // Both pitches exceed width × 4, so a scaler that ignored them would read and write the
        // wrong rows.
        const std::size_t sourcePitch = std::size_t(c.sourceWidth) * 4 + 12;
        const std::size_t pitch = std::size_t(c.width) * 4 + 20;
        std::vector<std::uint8_t> source(sourcePitch * std::size_t(c.sourceHeight));
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Bytes that vary from index to index, so a wrong tap or weight changes the result.
            source[i] = std::uint8_t(i * 2654435761u >> 13);
        }
        std::vector<std::uint8_t> destination(pitch * std::size_t(c.height));
        scaleBGRA(source.data(), c.sourceWidth, c.sourceHeight, sourcePitch, destination.data(), c.width, c.height,
                  pitch, c.mirrorX);
        int differing = 0;
        for (int y = 0; y < c.height; ++y) {
            const auto row = taps(c.sourceHeight, c.height, y);
            for (int x = 0; x < c.width; ++x) {
                // When mirrored, output column x reads the taps of column width − 1 − x.
                const auto column = taps(c.sourceWidth, c.width, c.mirrorX ? c.width - 1 - x : x);
                for (int channel = 0; channel < 4; ++channel) {
                    const auto at = [&](int sx, int sy) { return int(source[sy * sourcePitch + sx * 4 + channel]); };
                    const int upper = at(column[0], row[0]) * (256 - column[2]) + at(column[1], row[0]) * column[2];
                    const int lower = at(column[0], row[1]) * (256 - column[2]) + at(column[1], row[1]) * column[2];
                    // The two horizontal blends are weighted vertically and rounded once: 32768 is
                    // half of 65536 (256 × 256), added before the shift.
                    const int expected = (upper * (256 - row[2]) + lower * row[2] + 32768) >> 16;
                    // Mismatches are counted, so each case reports one number rather than a
                    // failure per byte.
                    differing += destination[y * pitch + x * 4 + channel] != expected;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}
