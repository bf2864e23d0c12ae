/*
 * Tests MLMultiArray layout and element access. New arrays are dense, row-major and zero-filled.
 * Custom strides map row-major indices onto storage offsets in each data type, int32 stores
 * saturate, and impossible shapes, strides and indices are refused.
 */
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ml::MLMultiArray;
using ml::MLMultiArrayDataType;

TEST(MLMultiArrayTest, NewArraysAreDenseRowMajorAndZeroFilled) {
    MLMultiArray array({1, 2, 3, 4}, MLMultiArrayDataType::float16);
    // Row-major strides for [1, 2, 3, 4] are 2·3·4 = 24, 3·4 = 12, 4 and 1; 24 float16 elements
    // take 48 bytes.
    EXPECT_EQ(array.strides(), (std::vector<std::int64_t>{24, 12, 4, 1}));
    EXPECT_EQ(array.count(), 24);
    EXPECT_EQ(array.storageSize(), 48u);
    EXPECT_EQ(array.value(23), 0.0);
    // An empty shape is a scalar with one element, while any zero dimension makes the count 0.
    EXPECT_EQ(MLMultiArray({}, MLMultiArrayDataType::float32).count(), 1);
    EXPECT_EQ(MLMultiArray({3, 0}, MLMultiArrayDataType::float32).count(), 0);
}

TEST(MLMultiArrayTest, ValuesFollowTheStridesInEveryDataType) {
    // Channels last: shape [1, 2, 3, 4] stored with strides [24, 1, 8, 2].
    for (const auto type : {MLMultiArrayDataType::float16, MLMultiArrayDataType::float32,
                            MLMultiArrayDataType::float64, MLMultiArrayDataType::int32}) {
        MLMultiArray array({1, 2, 3, 4}, type, {24, 1, 8, 2});
        // Storage runs to the last element's offset plus one: element (0, 1, 2, 3) sits at 1·1 +
        // 2·8 + 3·2 = 23, so 24 elements.
        EXPECT_EQ(array.storageSize(), 24 * ml::elementSize(type));
        for (std::int64_t i = 0; i < array.count(); ++i) {
            array.setValue(i, static_cast<double>(i));
        }
        for (std::int64_t i = 0; i < array.count(); ++i) {
            ASSERT_EQ(array.value(i), static_cast<double>(i)) << ml::dataTypeName(type);
        }
        // Row-major index 5 is (0, 0, 1, 1): offset 8 + 2.
        EXPECT_EQ(ml::storageOffset(5, array.shape(), array.strides()), 10);
    }
}

TEST(MLMultiArrayTest, IntegerStoresSaturateInsteadOfOverflowing) {
    MLMultiArray array({3}, MLMultiArrayDataType::int32);
    array.setValue(0, 1e12);
    array.setValue(1, -1e12);
    // NaN stores as 0, while out-of-range values clamp to the int32 limits.
    array.setValue(2, std::nan(""));
    EXPECT_EQ(array.value(0), 2147483647.0);
    EXPECT_EQ(array.value(1), -2147483648.0);
    EXPECT_EQ(array.value(2), 0.0);
}

TEST(MLMultiArrayTest, ImpossibleLayoutsAreRefused) {
    const std::vector<std::int64_t> shape{2, 2};
    EXPECT_THROW(MLMultiArray({2, -1}, MLMultiArrayDataType::float32), ml::MLModelError);
    // 2^20 x 2^20 is 2^40 elements, which the constructor refuses.
    EXPECT_THROW(MLMultiArray({1 << 20, 1 << 20}, MLMultiArrayDataType::float32), ml::MLModelError);
    // A stride list must have one entry per dimension, and a negative stride is refused.
    EXPECT_THROW(MLMultiArray(shape, MLMultiArrayDataType::float32, {1}), ml::MLModelError);
    EXPECT_THROW(MLMultiArray(shape, MLMultiArrayDataType::float32, {-2, 1}), ml::MLModelError);
    MLMultiArray array(shape, MLMultiArrayDataType::float32);
    EXPECT_THROW(array.value(4), std::out_of_range);
    EXPECT_THROW(array.setValue(-1, 0), std::out_of_range);
}

} // namespace
