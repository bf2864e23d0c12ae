/*
 * Checks the mirroring helpers against small synthetic buffers. The tests flip whole pixel
 * buffers, remap seed and model points between a mirrored frame and its source, and carry debug
 * maps back into source coordinates. Every pixel is compared through pixelAt, which locks the
 * buffer only for the length of one read. Each test also checks that mirrorX leaves both buffers
 * unlocked and refuses formats it does not handle.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorMirror.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include "PixelBufferFixtures.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

namespace {

// Reads one pixel's bytes under a read-only lock, which is released when the function returns.
// Only bytesPerPixel bytes are copied, so a one-component pixel fills the first byte and leaves
// the other three zero. Two pixels of the same format therefore compare exactly.
std::array<std::uint8_t, 4> pixelAt(video::PixelBuffer& buffer, int x, int y) {
    const video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
    const std::size_t pixelBytes = video::PixelBuffer::bytesPerPixel(buffer.pixelFormat());
    // Row offset uses bytesPerRow rather than width times pixel size, so any row padding is
    // skipped correctly.
    const auto* p = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * buffer.bytesPerRow() +
                    static_cast<std::size_t>(x) * pixelBytes;
    std::array<std::uint8_t, 4> bytes{};
    std::copy(p, p + pixelBytes, bytes.begin());
    return bytes;
}

// Gives each pixel a distinct pattern (x, y, x+y, 255), so a pixel landing in the wrong column
// shows up as a mismatch.
std::array<std::uint8_t, 4> coded(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y), 255};
}

} // namespace

TEST(FaceRegressorPixelBufferMirror, MirrorsEveryRow) {
    for (const video::OSType format : {video::kPixelFormat32BGRA, video::kPixelFormatOneComponent8}) {
        const auto source = fixtures::makeBuffer(7, 3, format, coded);
        const auto mirrored = FaceRegressorPixelBufferMirror::mirrorX(*source);
        ASSERT_EQ(mirrored->pixelFormat(), format);
        ASSERT_EQ(mirrored->width(), 7);
        ASSERT_EQ(mirrored->height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                // In a width of 7, source column x must land at column 6 - x, so column 0 swaps
                // with 6 and column 3 stays put.
                EXPECT_EQ(pixelAt(*mirrored, 6 - x, y), pixelAt(*source, x, y)) << x << "," << y;
            }
        }
        // Both buffers must be unlocked after mirroring, so later lock calls on them cannot fail.
        EXPECT_FALSE(source->isLocked());
        EXPECT_FALSE(mirrored->isLocked());
    }
    // One pixel wide: an equal copy.
    const auto column = fixtures::makeBuffer(1, 4, video::kPixelFormatOneComponent8, coded);
    // With width 1, the mirrored column 1 - 1 - 0 is column 0 again, so the copy must equal the
    // input.
    const auto copy = FaceRegressorPixelBufferMirror::mirrorX(*column);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixelAt(*copy, 0, y), pixelAt(*column, 0, y));
    }
}

TEST(FaceRegressorPixelBufferMirror, OtherFormatsAreRefused) {
    const auto rgba = fixtures::makeBuffer(2, 2, video::kPixelFormat32RGBA, coded);
    try {
        // RGBA is not one of the two accepted formats, so this call must throw rather than return.
        FaceRegressorPixelBufferMirror::mirrorX(*rgba);
        FAIL() << "RGBA was mirrored";
    } catch (const RetouchError& error) {
        // The error must name the refused format, not just signal a failure.
        EXPECT_EQ(error, RetouchError::unsupportedPixelFormat(video::kPixelFormat32RGBA));
    }
}

TEST(FaceRegressorFrontCameraMirror, PreparesAMirroredFrameWithRelabelledSeeds) {
    const auto frame = fixtures::makeBuffer(64, 48, video::kPixelFormat32BGRA, coded);
    // 68 seed points around centre (20, 24) with size 30, in source-frame pixels.
    std::vector<glm::vec2> seeds = FaceRegressorSeedGeometry::seed68(glm::vec2(20, 24), 30);
    const auto prepared = FaceRegressorFrontCameraMirror::prepareModelInput(*frame, seeds);
    EXPECT_EQ(prepared.imageWidth, 64);
    // Source column 0 must appear at column 63 of the 64-wide mirrored frame.
    EXPECT_EQ(pixelAt(*prepared.pixelBuffer, 63, 5), pixelAt(*frame, 0, 5));
    // The prepared seeds must be mirrored and relabelled, matching mirrorIBUG68Points for the same
    // width.
    EXPECT_EQ(prepared.seed68FramePoints, FaceRegressorSeedGeometry::mirrorIBUG68Points(seeds, 64));

    // Model points come back without relabelling.
    EXPECT_EQ(FaceRegressorFrontCameraMirror::mirrorModelPointsToSourceFrame({{3, 4}, {63, 1}}, 64),
              (std::vector<glm::vec2>{{60, 4}, {0, 1}}));
}

TEST(FaceRegressorFrontCameraMirror, DebugMapsDescribeTheSourceFrame) {
    constexpr int width = 640;
    const auto seeds = FaceRegressorSeedGeometry::seed68(glm::vec2(200, 240), 180);
    const auto geometry = FaceRegressorGeometry::patchGeometry(seeds, 1.35f, 132);
    const FaceRegressorDebugInfo debug{glm::vec4(geometry.roi.x, geometry.roi.y, geometry.roi.size, 1.35f),
                                       geometry.frameToPatch.values(), geometry.patchToFrame.values()};
    const auto mirrored = FaceRegressorFrontCameraMirror::mirrorDebugToSourceFrame(debug, width);
    ASSERT_TRUE(mirrored && mirrored->roi && mirrored->imageToPatch && mirrored->patchToImage);

    // A box spanning x to x+size maps to 639 - (x+size) through 639 - x, so its left edge becomes
    // 639 minus the old right edge. y, size and the 1.35 scale stay as they were.
    EXPECT_EQ(*mirrored->roi, glm::vec4(639 - (geometry.roi.x + geometry.roi.size), geometry.roi.y,
                                        geometry.roi.size, 1.35f));
    const auto& toImage = *mirrored->patchToImage;
    const auto& toPatch = *mirrored->imageToPatch;
    const FaceRegressorAffine2D patchToSource(toImage[0], toImage[1], toImage[2], toImage[3], toImage[4], toImage[5]);
    const FaceRegressorAffine2D sourceToPatch(toPatch[0], toPatch[1], toPatch[2], toPatch[3], toPatch[4], toPatch[5]);
    // The points cover the patch corner, the patch centre (65.5 in a 132 patch) and a point near
    // the right edge.
    for (const glm::vec2 patchPoint : {glm::vec2(0, 0), glm::vec2(65.5f, 65.5f), glm::vec2(131, 20)}) {
        const glm::vec2 inMirror = geometry.patchToFrame.transform(patchPoint);
        const glm::vec2 inSource = patchToSource.transform(patchPoint);
        // Each patch point must land at 639 minus its mirrored-frame column in the source frame,
        // with an unchanged row.
        EXPECT_NEAR(inSource.x, 639 - inMirror.x, 1e-3f);
        EXPECT_NEAR(inSource.y, inMirror.y, 1e-3f);
        // The two mirrored maps stay each other's inverse.
        const glm::vec2 back = sourceToPatch.transform(inSource);
        EXPECT_NEAR(back.x, patchPoint.x, 1e-3f);
        EXPECT_NEAR(back.y, patchPoint.y, 1e-3f);
    }
}

TEST(FaceRegressorFrontCameraMirror, DebugMapsOfTheWrongLengthAreDropped) {
    // No debug info in means no debug info out.
    EXPECT_EQ(FaceRegressorFrontCameraMirror::mirrorDebugToSourceFrame(std::nullopt, 640), std::nullopt);
    // Each map must hold six affine values. These hold five and seven, so both are dropped and the
    // roi is already absent.
    const FaceRegressorDebugInfo debug{std::nullopt, std::vector<float>{1, 2, 3, 4, 5},
                                       std::vector<float>{1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(FaceRegressorFrontCameraMirror::mirrorDebugToSourceFrame(debug, 640), FaceRegressorDebugInfo{});
}
