/*
 * Builds, checks and reads the owned storage of a strided multi-array. Each constructor checks the
 * shape with elementCount and the strides against the largest offset they reach, then zero-fills
 * exactly enough bytes. Every element access goes through elementAddress, which bounds-checks the
 * row-major index and maps it with storageOffset, so value and setValue only convert between
 * double and the element type.
 */
#include "Platform/ML/MLMultiArray.hpp"

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ml {

namespace {

// One cap on both the element count and the largest element offset, which keeps the products and
// sums below far from int64 overflow.
constexpr std::int64_t maximumElements = std::int64_t{1} << 31;

[[noreturn]] void refuseLayout(const std::string& why) {
    throw MLModelError(MLModelError::Code::featureType, "Cannot make a multi-array: " + why + ".");
}

std::int64_t elementCount(const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        if (dimension < 0) {
            refuseLayout("a dimension is negative");
        }
        // Dividing instead of multiplying tests the product before it can overflow. A zero
        // dimension skips the test, which would divide by zero, and makes the count 0. For
        // example, shape [2, 3] gives 6, and an empty shape gives 1.
        if (dimension != 0 && count > maximumElements / dimension) {
            refuseLayout("it is too large");
        }
        count *= dimension;
    }
    return count;
}

} // namespace

std::size_t elementSize(MLMultiArrayDataType dataType) {
    // The low 16 bits of the raw value hold the bit width. For example, float16 is 0x10000 | 16,
    // which gives 16 / 8 = 2 bytes, and int32 gives 32 / 8 = 4.
    return static_cast<std::size_t>(static_cast<std::int32_t>(dataType) & 0xffff) / 8;
}

std::string dataTypeName(MLMultiArrayDataType dataType) {
    switch (dataType) {
    case MLMultiArrayDataType::float16: return "float16";
    case MLMultiArrayDataType::float32: return "float32";
    case MLMultiArrayDataType::float64: return "float64";
    case MLMultiArrayDataType::int32: return "int32";
    }
    // A raw value outside the four named types falls back to its decimal number.
    return std::to_string(static_cast<std::int32_t>(dataType));
}

std::int64_t storageOffset(std::int64_t index, const std::vector<std::int64_t>& shape,
                           const std::vector<std::int64_t>& strides) {
    std::int64_t offset = 0;
    // Peels off digits from the last dimension, which varies fastest. For example, with shape [2,
    // 3], strides [1, 2] and index 4: d=1 adds (4 % 3) x 2 = 2 and leaves index 1, then d=0 adds
    // (1 % 2) x 1 = 1, giving offset 3.
    for (std::size_t d = shape.size(); d-- > 0;) {
        // Skipping size-0 dimensions also avoids a modulo by zero. elementAddress never gets here
        // with one, since its count would be 0.
        if (shape[d] <= 0) {
            continue;
        }
        offset += (index % shape[d]) * strides[d];
        index /= shape[d];
    }
    return offset;
}

std::vector<std::int64_t> MLMultiArray::denseStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    std::int64_t stride = 1;
    for (std::size_t d = shape.size(); d-- > 0;) {
        // For example, shape [2, 3, 4] gives strides [12, 4, 1]. A 0 dimension counts as 1, so the
        // strides stay positive.
        strides[d] = stride;
        stride *= std::max<std::int64_t>(shape[d], 1);
    }
    return strides;
}

MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
    : MLMultiArray(shape, dataType, denseStrides(shape)) {}

MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
                           std::vector<std::int64_t> strides)
    : shape_(std::move(shape)), strides_(std::move(strides)), dataType_(dataType) {
    // The shape is checked first, so a negative or oversized shape is refused before the strides
    // are looked at.
    count_ = elementCount(shape_);
    if (strides_.size() != shape_.size()) {
        refuseLayout("the strides do not match the shape");
    }
    // lastOffset is the offset of the last element, the sum of (size - 1) x stride. Each term is
    // at most 2^31 x 2^31, so checking the sum after every dimension keeps it inside int64.
    std::int64_t lastOffset = 0;
    for (std::size_t d = 0; d < shape_.size(); ++d) {
        if (strides_[d] < 0 || strides_[d] > maximumElements) {
            refuseLayout("a stride is out of range");
        }
        if (shape_[d] > 0) {
            lastOffset += (shape_[d] - 1) * strides_[d];
        }
        if (lastOffset > maximumElements) {
            refuseLayout("it is too large");
        }
    }
    // An array with no elements gets no storage; otherwise the storage runs one slot past the last
    // offset. For example, shape [2, 3] with strides [4, 1] reaches 1 x 4 + 2 x 1 = 6, so it gets
    // 7 slots, which is 28 bytes as float32.
    const std::int64_t slots = count_ == 0 ? 0 : lastOffset + 1;
    storage_.assign(static_cast<std::size_t>(slots) * elementSize(dataType_), std::byte{0});
}

std::byte* MLMultiArray::elementAddress(std::int64_t index) const {
    if (index < 0 || index >= count_) {
        throw std::out_of_range("multi-array index " + std::to_string(index) + " is out of range");
    }
    const auto offset = storageOffset(index, shape_, strides_);
    // The const_cast lets the const value() and the mutating setValue share one address
    // computation. The element offset is scaled to bytes by the element size.
    return const_cast<std::byte*>(storage_.data()) + static_cast<std::size_t>(offset) * elementSize(dataType_);
}

double MLMultiArray::value(std::int64_t index) const {
    const std::byte* address = elementAddress(index);
    switch (dataType_) {
    // memcpy reads the element whatever the alignment of its address.
    case MLMultiArrayDataType::float16: {
        std::uint16_t half;
        std::memcpy(&half, address, sizeof half);
        return halfToFloat(half);
    }
    case MLMultiArrayDataType::float32: {
        float single;
        std::memcpy(&single, address, sizeof single);
        return single;
    }
    case MLMultiArrayDataType::float64: {
        double number;
        std::memcpy(&number, address, sizeof number);
        return number;
    }
    case MLMultiArrayDataType::int32: {
        std::int32_t integer;
        std::memcpy(&integer, address, sizeof integer);
        return integer;
    }
    }
    // This is reached only for a raw type value outside the four cases.
    return 0;
}

void MLMultiArray::setValue(std::int64_t index, double value) {
    std::byte* address = elementAddress(index);
    switch (dataType_) {
    case MLMultiArrayDataType::float16: {
        const std::uint16_t half = floatToHalf(static_cast<float>(value));
        std::memcpy(address, &half, sizeof half);
        break;
    }
    case MLMultiArrayDataType::float32: {
        const auto single = static_cast<float>(value);
        std::memcpy(address, &single, sizeof single);
        break;
    }
    case MLMultiArrayDataType::float64:
        std::memcpy(address, &value, sizeof value);
        break;
    case MLMultiArrayDataType::int32: {
        // Saturating, and NaN as 0, so no value can make the conversion undefined.
        const double clamped = value != value ? 0.0 : std::clamp(value, -2147483648.0, 2147483647.0);
        const auto integer = static_cast<std::int32_t>(clamped);
        std::memcpy(address, &integer, sizeof integer);
        break;
    }
    }
}

} // namespace ml
