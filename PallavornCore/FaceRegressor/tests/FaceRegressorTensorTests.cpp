/*
 * Checks the tensor helpers that sit between model arrays and flat float vectors. A square patch
 * becomes a [1, 1, n, n] float32 input, and channels-last [1, 8, 8, 312] logits are transposed to
 * channel-major order. copyFloats reads a strided float64 array in logical row-major order and
 * rejects integer types with an error naming the array.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunnerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorTensor.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

TEST(FaceRegressorTensor, PatchInputFillsAOneChannelImage) {
    std::vector<float> patch(4);
    patch[3] = 0.75f;
    const auto input = FaceRegressorTensor::makePatchInput(patch, 2);
    EXPECT_EQ(input->shape(), (std::vector<std::int64_t>{1, 1, 2, 2}));
    EXPECT_EQ(input->dataType(), ml::MLMultiArrayDataType::float32);
    EXPECT_EQ(input->value(3), 0.75);
}

TEST(FaceRegressorTensor, ChannelsLastLogitsAreTransposed) {
    ml::MLMultiArray logits({1, 8, 8, 312}, ml::MLMultiArrayDataType::float32);
    for (std::int64_t cell = 0; cell < 64; ++cell) {
        for (std::int64_t c = 0; c < 312; ++c) {
            // Each value encodes its own channel and cell as c * 1000 + cell, so after the
            // transpose chw[c * 64 + cell] must equal it; channel 5, cell 17 gives 5017.
            logits.setValue(cell * 312 + c, static_cast<double>(c * 1000 + cell));
        }
    }
    const auto chw = FaceRegressorTensor::logitsCHW(logits, "logits");
    EXPECT_EQ(chw[0], 0);
    EXPECT_EQ(chw[5 * 64 + 17], 5017);
    EXPECT_EQ(chw[311 * 64 + 63], 311063);
}

TEST(FaceRegressorTensor, StridedArraysAreReadInRowMajorOrder) {
    // A [2, 3] float64 array stored column by column.
    ml::MLMultiArray array({2, 3}, ml::MLMultiArrayDataType::float64, {1, 2});
    for (std::int64_t i = 0; i < 6; ++i) {
        // setValue takes the logical row-major index, so with strides {1, 2} the values land
        // column by column in storage yet read back in order.
        array.setValue(i, static_cast<double>(i) + 0.5);
    }
    EXPECT_EQ(FaceRegressorTensor::copyFloats(array, "x"), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
    // An int32 array is refused, and the error carries the name passed in, here "ids".
    const ml::MLMultiArray integers({2}, ml::MLMultiArrayDataType::int32);
    EXPECT_EQ(caught<FaceRegressorModelRunnerError>([&] { FaceRegressorTensor::copyFloats(integers, "ids"); }),
              FaceRegressorModelRunnerError::unsupportedMultiArrayType("ids", "131104"));
}
