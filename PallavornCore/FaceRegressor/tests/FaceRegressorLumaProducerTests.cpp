/*
 * Checks the luma path in two steps. makeLumaDescriptor reduces the top-left 720 by 1280 pixels of
 * a BGRA or RGBA frame to a 360 by 640 byte descriptor, taking one of each two rows and columns
 * and converting it to luma. samplePackedLumaPatch then reads a 132 by 132 float patch from that
 * descriptor through an affine map, averaging 3 by 3 boxes where they fit and clamping at the
 * edges. Unreadable sizes, formats, buffer layouts and sample coordinates are each expected to
 * throw.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorLumaProducer.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPackedLumaSampler.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"

#include "ErrorExpectations.hpp"
#include "PixelBufferFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace pallavorn;
using namespace pallavorn::FaceRegressorLumaProducer;

namespace {

std::uint8_t ramp(int x, int y) {
    // The value changes with both x and y, so a read from the wrong pixel shows up.
    return static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
}

// A descriptor whose byte (j, i) is ramp(j, i).
std::vector<std::uint8_t> rampDescriptor() {
    // Only the first descriptorColumns bytes of each row are filled.
    std::vector<std::uint8_t> descriptor(descriptorRows * descriptorRowBytes);
    for (int i = 0; i < descriptorRows; ++i) {
        for (int j = 0; j < descriptorColumns; ++j) {
            descriptor[static_cast<std::size_t>(i * descriptorRowBytes + j)] = ramp(j, i);
        }
    }
    return descriptor;
}

float boxAverage(int px, int py) {
    int sum = 0;
    for (int y = py; y < py + 3; ++y) {
        for (int x = px; x < px + 3; ++x) {
            sum += ramp(x, y);
        }
    }
    // The box starts at (px, py) rather than being centred, and the integer division truncates
    // before scaling to 0..1. The patch tests compare these values exactly.
    return static_cast<float>(sum / 9) / 255;
}

float single(int x, int y) {
    return static_cast<float>(ramp(x, y)) / 255;
}

// Patch pixel (j, i) lands on descriptor point (j + dx, i + dy) before truncation.
FaceRegressorAffine2D descriptorShift(float dx, float dy) {
    // With dx = 10, patch column 0 lands on frame x = 21, which the sampler reads as descriptor
    // column 10.
    return {2, 0, 2 * dx + 1, 0, 2, 2 * dy + 1};
}

} // namespace

TEST(FaceRegressorLumaProducer, DecimationMapsPickOneOfTwoLines) {
    const auto& rows = rowMap();
    const auto& columns = columnMap();
    EXPECT_EQ((std::vector<int>{rows[0], rows[1], rows[2], rows[638], rows[639]}),
              (std::vector<int>{1, 3, 5, 1277, 1279}));
    EXPECT_EQ((std::vector<int>{columns[0], columns[1], columns[2], columns[3], columns[4], columns[5], columns[358],
                                columns[359]}),
              (std::vector<int>{0, 3, 5, 7, 8, 10, 717, 719}));
    // Halving any picked line gives back its index, so each entry is one of the pair 2k and 2k +
    // 1.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k] / 2, static_cast<int>(k));
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        EXPECT_EQ(columns[k] / 2, static_cast<int>(k));
    }
}

TEST(FaceRegressorLumaProducer, LumaByteRoundsTheWeightedSum) {
    EXPECT_EQ(lumaByte(255, 255, 255), 255);
    EXPECT_EQ(lumaByte(0, 0, 0), 0);
    // The three primary results add up to 76 + 150 + 29 = 255, and the loop shows that every grey
    // level maps to itself.
    EXPECT_EQ(lumaByte(255, 0, 0), 76); // 76.19961
    EXPECT_EQ(lumaByte(0, 255, 0), 150);
    EXPECT_EQ(lumaByte(0, 0, 255), 29);
    for (int v = 0; v < 256; ++v) {
        const auto grey = static_cast<std::uint8_t>(v);
        ASSERT_EQ(lumaByte(grey, grey, grey), grey);
    }
}

TEST(FaceRegressorLumaProducer, DescriptorReadsTheMappedPixelsOfTheTopLeftRegion) {
    // A larger frame: only its top-left 720 x 1280 pixels count.
    const auto frame = fixtures::makeGreyBuffer(730, 1290, video::kPixelFormat32BGRA, ramp);
    const auto descriptor = makeLumaDescriptor(*frame);
    // 230400 bytes is 360 by 640.
    ASSERT_EQ(descriptor.size(), 230400u);
    const auto& rows = rowMap();
    const auto& columns = columnMap();
    for (int i = 0; i < descriptorRows; ++i) {
        for (int j = 0; j < descriptorColumns; ++j) {
            ASSERT_EQ(descriptor[static_cast<std::size_t>(i * 360 + j)], ramp(columns[j], rows[i])) << j << "," << i;
        }
    }
    // The buffer is unlocked again once the descriptor is built.
    EXPECT_FALSE(frame->isLocked());
}

TEST(FaceRegressorLumaProducer, ChannelOrderFollowsTheFormat) {
    // Red in the third byte of BGRA and in the first of RGBA.
    const auto red = [](int, int) { return std::array<std::uint8_t, 4>{0, 0, 255, 255}; };
    const auto bgra = fixtures::makeBuffer(720, 1280, video::kPixelFormat32BGRA, red);
    const auto rgba = fixtures::makeBuffer(720, 1280, video::kPixelFormat32RGBA, red);
    // The same bytes are red in BGRA, giving luma 76, but blue in RGBA, giving 29.
    EXPECT_EQ(makeLumaDescriptor(*bgra)[0], 76);
    EXPECT_EQ(makeLumaDescriptor(*rgba)[0], 29);

    // The packed RGBA array gives the same descriptor as the RGBA buffer.
    std::vector<std::uint8_t> bytes(720 * 1280 * 4);
    for (std::size_t p = 0; p < bytes.size(); p += 4) {
        bytes[p + 2] = 255;
        bytes[p + 3] = 255;
    }
    EXPECT_EQ(makeLumaDescriptorRGBA(bytes, 720, 1280), makeLumaDescriptor(*rgba));
}

TEST(FaceRegressorLumaProducer, RejectsFramesItCannotRead) {
    const auto small = fixtures::makeGreyBuffer(719, 1280, video::kPixelFormat32BGRA, ramp);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { makeLumaDescriptor(*small); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(719, 1280));
    // The buffer is left unlocked on the error path as well.
    EXPECT_FALSE(small->isLocked());

    const auto grey = fixtures::makeGreyBuffer(720, 1280, video::kPixelFormatOneComponent8, ramp);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { makeLumaDescriptor(*grey); }),
              FaceRegressorPatchSamplerError::unsupportedPixelFormat(video::kPixelFormatOneComponent8));

    const std::vector<std::uint8_t> shortArray(720 * 1280 * 4 - 1);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { makeLumaDescriptorRGBA(shortArray, 720, 1280); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(720, 1280));
    // 720 * 1279 * 4 bytes is enough for these dimensions, yet they are still rejected: the frame
    // itself must be at least 720 by 1280.
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&] { makeLumaDescriptorRGBA(shortArray, 720, 1279); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(720, 1279));

    // The raw overload takes base address, width, height, row bytes, bytes per pixel and three
    // channel offsets; 2880 is 720 * 4.
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([] { makeLumaDescriptor(nullptr, 720, 1280, 2880, 4, 2, 1, 0); }),
              FaceRegressorPatchSamplerError::missingBaseAddress());
    const std::vector<std::uint8_t> block(720 * 1280 * 3);
    // Offset 3 falls outside a 3-byte pixel.
    EXPECT_THROW(makeLumaDescriptor(block.data(), 720, 1280, 2160, 3, 0, 1, 3), std::invalid_argument);
    // 2159 row bytes are fewer than 720 * 3 = 2160.
    EXPECT_THROW(makeLumaDescriptor(block.data(), 720, 1280, 2159, 3, 0, 1, 2), std::invalid_argument);
    EXPECT_EQ(makeLumaDescriptor(block.data(), 720, 1280, 2160, 3, 0, 1, 2).size(), 230400u);
}

TEST(FaceRegressorPackedLumaSampler, AveragesThreeByThreeBoxesInsideTheDescriptor) {
    const auto patch = samplePackedLumaPatch(rampDescriptor(), descriptorShift(10, 20));
    // 17424 is 132 * 132, one float per patch pixel in row order.
    ASSERT_EQ(patch.size(), 17424u);
    for (int i = 0; i < 132; ++i) {
        for (int j = 0; j < 132; ++j) {
            ASSERT_EQ(patch[static_cast<std::size_t>(i * 132 + j)], boxAverage(j + 10, i + 20)) << j << "," << i;
        }
    }
}

TEST(FaceRegressorPackedLumaSampler, EdgesTakeTheSingleClampedByte) {
    const auto descriptor = rampDescriptor();
    // Columns: 357 still averages, 358 and 359 are single bytes, 360 clamps to 359.
    const auto right = samplePackedLumaPatch(descriptor, descriptorShift(357, 5));
    // A box at 357 covers 357 to 359, the last three columns; from 358 on, no full box fits.
    EXPECT_EQ(right[0], boxAverage(357, 5));
    EXPECT_EQ(right[1], single(358, 5));
    EXPECT_EQ(right[2], single(359, 5));
    EXPECT_EQ(right[3], single(359, 5));
    // Rows: 637 still averages, 638 is a single byte.
    const auto bottom = samplePackedLumaPatch(descriptor, descriptorShift(5, 637));
    EXPECT_EQ(bottom[0], boxAverage(5, 637));
    EXPECT_EQ(bottom[132], single(5, 638));
    // Row 3 of the patch lands on row 640 and clamps to 639.
    EXPECT_EQ(bottom[3 * 132], single(5, 639));
    // -0.5 truncates toward zero and still averages; -1.5 clamps to column 0.
    const auto left = samplePackedLumaPatch(descriptor, descriptorShift(-1.5f, 5));
    // -1.5 truncates to -1, outside the descriptor, so it is clamped and not averaged.
    EXPECT_EQ(left[0], single(0, 5));
    EXPECT_EQ(left[1], boxAverage(0, 5));
}

TEST(FaceRegressorPackedLumaSampler, RejectsUnusableCoordinatesAndDescriptors) {
    const auto descriptor = rampDescriptor();
    // NaN and ±1e30 offsets give coordinates the sampler refuses rather than clamps.
    for (const float bad : {std::nanf(""), 1e30f, -1e30f}) {
        const auto error = caught<FaceRegressorPatchSamplerError>(
            [&] { samplePackedLumaPatch(descriptor, FaceRegressorAffine2D(2, 0, bad, 0, 2, 1)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), FaceRegressorPatchSamplerErrorCase::invalidSampleCoordinate);
    }
    // A descriptor of the wrong length is reported with the expected 360 by 640 dimensions.
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>(
                  [&] { samplePackedLumaPatch(std::vector<std::uint8_t>(100), descriptorShift(0, 0)); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(360, 640));
}
