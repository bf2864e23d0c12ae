/*
 * Exercises the box-blur patch sampler on a small padded image. It covers the order of the
 * transform array, direct copies with a kernel of 1, averaging and the edge fallback with a kernel
 * of 3, and the inputs the sampler rejects. Each pixel value encodes its own position, so a wrong
 * read shows which pixel was taken.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorBoxBlurSampler.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace pallavorn;
using namespace pallavorn::FaceRegressorBoxBlurSampler;

namespace {

// 6 x 5 pixels in rows of 8 bytes; the padding holds 255 so reading it shows.
Source paddedSource() {
    // Each pixel holds 10x + y, at most 54, so any 255 in a result can only have come from
    // padding.
    Source source{std::vector<std::uint8_t>(40, 255), 6, 5, 8};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            source.bytes[static_cast<std::size_t>(y * 8 + x)] = static_cast<std::uint8_t>(10 * x + y);
        }
    }
    return source;
}

// Uses rowBytes as the stride, so expected values skip the two padding bytes in each row.
std::uint8_t byteAt(const Source& source, int x, int y) {
    return source.bytes[static_cast<std::size_t>(y * source.rowBytes + x)];
}

} // namespace

TEST(FaceRegressorBoxBlurSampler, TransformOrder) {
    // The third and sixth constructor arguments come first, then the first and fourth, then the
    // second and fifth.
    EXPECT_EQ(transform(FaceRegressorAffine2D(1, 2, 3, 4, 5, 6)), (std::vector<float>{3, 6, 1, 4, 2, 5}));
}

TEST(FaceRegressorBoxBlurSampler, KernelOneCopiesTheMappedPixels) {
    const Source source = paddedSource();
    // base = 0.5 for k = 1, so a translation by (1.6, 2) lands on columns 2, 3, ...
    const auto patch = samplePatchBytes(source, transform(FaceRegressorAffine2D(1, 0, 1.6f, 0, 1, 2)), 3, 1);
    // The 3 × 3 patch is row-major. Patch row j reads source row 2 + j, and patch column i reads
    // trunc(1.6 + 0.5 + i), which gives columns 2, 3 and 4.
    EXPECT_EQ(patch, (std::vector<std::uint8_t>{byteAt(source, 2, 2), byteAt(source, 3, 2), byteAt(source, 4, 2),
                                                byteAt(source, 2, 3), byteAt(source, 3, 3), byteAt(source, 4, 3),
                                                byteAt(source, 2, 4), byteAt(source, 3, 4), byteAt(source, 4, 4)}));
}

TEST(FaceRegressorBoxBlurSampler, BoxesInsideAverageAndBoxesOutsideTakeOneByte) {
    const Source source = paddedSource();
    const auto average = [&](int x0, int y0) {
        int sum = 0;
        for (int y = y0; y < y0 + 3; ++y) {
            for (int x = x0; x < x0 + 3; ++x) {
                sum += byteAt(source, x, y);
            }
        }
        // Integer division truncates the mean (a sum of 100 gives 11), and the sampler's result
        // must match that exactly.
        return static_cast<std::uint8_t>(sum / 9);
    };
    // k = 3: base = -0.5, so patch pixel j starts its box at trunc(j + 1 - 0.5 + ...).
    const auto patch = samplePatchBytes(source, transform(FaceRegressorAffine2D(1, 0, 1, 0, 1, 1)), 5, 3);
    EXPECT_EQ(patch[0], average(0, 0));     // (0.5, 0.5)
    EXPECT_EQ(patch[1 * 5 + 2], average(2, 1));
    EXPECT_EQ(patch[3], average(3, 0));     // the last box that fits: columns 3 to 5
    EXPECT_EQ(patch[4], byteAt(source, 4, 0)); // would reach column 6
    EXPECT_EQ(patch[3 * 5], byteAt(source, 0, 3));
    EXPECT_EQ(patch[4 * 5 + 4], byteAt(source, 4, 4));

    const auto left = samplePatchBytes(source, transform(FaceRegressorAffine2D(1, 0, -3, 0, 1, 1)), 1, 3);
    EXPECT_EQ(left[0], byteAt(source, 0, 0)); // trunc(-3.5) = -3 clamps to column 0
}

TEST(FaceRegressorBoxBlurSampler, RejectsWhatItCannotSample) {
    const Source source = paddedSource();
    const auto shift = transform(FaceRegressorAffine2D());
    // A kernel of 0 and a transform of five floats throw std::invalid_argument, not the sampler
    // error type.
    EXPECT_THROW(samplePatchBytes(source, shift, 2, 0), std::invalid_argument);
    EXPECT_THROW(samplePatchBytes(source, {0, 0, 1, 0, 0}, 2, 1), std::invalid_argument);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { samplePatchBytes(source, shift, 0, 1); }),
              FaceRegressorPatchSamplerError::invalidPatchSize(0));

    Source truncated = source;
    // The buffer must hold rowBytes × height = 40 bytes. 39 bytes fail even though the last row's
    // six pixels end at byte 38.
    truncated.bytes.resize(39);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { samplePatchBytes(truncated, shift, 2, 1); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(6, 5));
    Source narrowRows = source;
    // Rows of 5 bytes cannot hold 6 pixels. The error reports the image's width and height, not
    // the byte counts.
    narrowRows.rowBytes = 5;
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { samplePatchBytes(narrowRows, shift, 2, 1); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(6, 5));

    // A NaN or huge scale pushes the sample coordinates out of range. Only the error case is
    // compared, because a NaN payload would make the two errors unequal.
    for (const float bad : {std::nanf(""), 1e30f}) {
        const auto error = caught<FaceRegressorPatchSamplerError>(
            [&] { samplePatchBytes(source, {bad, 0, 1, 0, 0, 1}, 2, 3); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), FaceRegressorPatchSamplerErrorCase::invalidSampleCoordinate);
    }
}
