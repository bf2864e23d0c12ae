/*
 * Checks nearest-neighbour grey patch sampling. A patch-to-frame affine map picks frame positions,
 * and each is rounded and clamped to a pixel whose grey value is read. BGRA converts to grey with
 * fixed channel weights, while one-component and bi-planar YCbCr formats read luma. Float output
 * divides the bytes by 255. Invalid patch sizes, formats, buffer sizes and non-finite coordinates
 * are refused, and each refusal must leave the buffer unlocked.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSampler.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"

#include "ErrorExpectations.hpp"
#include "PixelBufferFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using namespace pallavorn::FaceRegressorPatchSampler;

namespace {

// Gives each pixel a value that differs from its neighbours, so sampling a wrong pixel is
// detected. For example, (2, 3) gives 14 + 39 = 53.
std::uint8_t ramp(int x, int y) {
    return static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
}

// Default-constructed, this is expected to map patch (j, i) straight to frame (j, i).
const FaceRegressorAffine2D identity;

} // namespace

TEST(FaceRegressorPatchSampler, SamplesTheGreyOfEveryFormat) {
    for (const video::OSType format : {video::kPixelFormatOneComponent8, video::kPixelFormat32BGRA,
                                       video::kPixelFormat420YpCbCr8BiPlanarFullRange,
                                       video::kPixelFormat420YpCbCr8BiPlanarVideoRange}) {
        const auto buffer = fixtures::makeGreyBuffer(20, 12, format, ramp);
        const auto patch = sampleNearestGrayscaleBytes(*buffer, identity, 10);
        ASSERT_EQ(patch.size(), 100u);
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                // The patch is row-major, so index i*10 + j is patch row i, column j, which the
                // identity map takes to ramp(j, i).
                ASSERT_EQ(patch[static_cast<std::size_t>(i * 10 + j)], ramp(j, i)) << video::fourCCText(format);
            }
        }
        EXPECT_FALSE(buffer->isLocked());
    }
}

TEST(FaceRegressorPatchSampler, BGRAGreyUsesFixedLumaWeights) {
    // Each case sets a single channel, so its expected grey is that channel's weight on 255. BGRA
    // puts red third, so (0, 0, 255) is pure red, giving 76.
    const struct {
        std::array<std::uint8_t, 4> bgra;
        std::uint8_t grey;
    } cases[] = {
        {{255, 255, 255, 255}, 255}, {{0, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 76}, {{0, 255, 0, 255}, 150},
        {{255, 0, 0, 255}, 29},
    };
    for (const auto& c : cases) {
        const auto buffer = fixtures::makeBuffer(1, 1, video::kPixelFormat32BGRA, [&](int, int) { return c.bgra; });
        EXPECT_EQ(sampleNearestGrayscaleBytes(*buffer, identity, 1), std::vector<std::uint8_t>{c.grey});
    }
}

TEST(FaceRegressorPatchSampler, CoordinatesRoundToTheNearestPixelAndClamp) {
    const auto buffer = fixtures::makeGreyBuffer(10, 10, video::kPixelFormatOneComponent8, ramp);
    const struct {
        float x;
        int column;
    } cases[] = {
        {-100, 0}, {-0.5f, 0}, {0.49f, 0}, {0.5f, 1}, {7.4f, 7}, {8.4f, 8}, {8.5f, 9}, {10 - 1.5f, 9}, {1e30f, 9},
    };
    for (const auto& c : cases) {
        // Map with no rotation: x = px + c.x, y = py + 3, so only the column varies.
        const FaceRegressorAffine2D map(1, 0, c.x, 0, 1, 3);
        EXPECT_EQ(sampleNearestGrayscaleBytes(*buffer, map, 1)[0], ramp(c.column, 3)) << c.x;
    }
}

TEST(FaceRegressorPatchSampler, NormalizedFloatsDivideTheBytesBy255) {
    const auto buffer = fixtures::makeGreyBuffer(4, 4, video::kPixelFormatOneComponent8, ramp);
    // Only the third member is used for sampling here. It shifts by (1, 2), so the 2 x 2 patch
    // reads frame pixels (1,2), (2,2), (1,3), (2,3) in row order.
    const FaceRegressorPatchGeometry geometry{{}, {}, FaceRegressorAffine2D(1, 0, 1, 0, 1, 2)};
    const auto values = sampleNearestNormalizedFloats(*buffer, geometry, 2);
    EXPECT_EQ(values, (std::vector<float>{ramp(1, 2) / 255.0f, ramp(2, 2) / 255.0f, ramp(1, 3) / 255.0f,
                                          ramp(2, 3) / 255.0f}));
}

TEST(FaceRegressorPatchSampler, RejectsWhatItCannotSample) {
    const auto grey = fixtures::makeGreyBuffer(4, 4, video::kPixelFormatOneComponent8, ramp);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { sampleNearestGrayscaleBytes(*grey, identity, 0); }),
              FaceRegressorPatchSamplerError::invalidPatchSize(0));

    const auto rgba = fixtures::makeGreyBuffer(4, 4, video::kPixelFormat32RGBA, ramp);
    const auto format = caught<FaceRegressorPatchSamplerError>([&] { sampleNearestGrayscaleBytes(*rgba, identity, 2); });
    EXPECT_EQ(format, FaceRegressorPatchSamplerError::unsupportedPixelFormat(video::kPixelFormat32RGBA));
    EXPECT_FALSE(rgba->isLocked());

    // A zero-width buffer is created and must be refused, with its 0 x 3 size reported.
    auto [status, empty] = video::PixelBuffer::create(0, 3, video::kPixelFormat32BGRA);
    // The structured binding is captured through an init-capture, because C++17 lambdas cannot
    // capture structured bindings directly.
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&, &empty = empty] { sampleNearestGrayscaleBytes(*empty, identity, 2); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(0, 3));
    EXPECT_FALSE(empty->isLocked());

    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        // A NaN or infinite y scale makes every sample's row non-finite, so no pixel can be
        // chosen.
        const FaceRegressorAffine2D map(1, 0, 0, 0, bad, 0);
        const auto error = caught<FaceRegressorPatchSamplerError>([&] { sampleNearestGrayscaleBytes(*grey, map, 2); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), FaceRegressorPatchSamplerErrorCase::invalidSampleCoordinate);
        EXPECT_FALSE(grey->isLocked());
    }
}
