#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ml {

// The element types of a multi-array, with the raw values the platform's model runtime uses.
enum class MLMultiArrayDataType : std::int32_t {
    float16 = 0x10000 | 16,
    float32 = 0x10000 | 32,
    float64 = 0x10000 | 64,
    int32 = 0x20000 | 32,
};

// Bytes per element of `dataType`.
std::size_t elementSize(MLMultiArrayDataType dataType);
// "float16", "float32", "float64" or "int32".
std::string dataTypeName(MLMultiArrayDataType dataType);

// The storage offset, in elements, of the element at row-major index `index` of an array with
// `shape` and `strides`: the dimensions are walked from the last to the first, each adding
// (index mod size) x stride before the index is divided by the size. Shape and strides have the
// same length.
std::int64_t storageOffset(std::int64_t index, const std::vector<std::int64_t>& shape,
                           const std::vector<std::int64_t>& strides);

// An n-dimensional array of numbers in memory it owns, with a shape, an element type and strides
// in elements (row-major and dense unless made with other strides).
class MLMultiArray {
public:
    // A zero-filled dense row-major array. Throws MLModelError(featureType) for a negative
    // dimension or a size that does not fit in memory.
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType);
    // A zero-filled array laid out with `strides`, which must have the shape's length and be
    // non-negative; the storage covers the largest offset the strides reach.
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType, std::vector<std::int64_t> strides);

    const std::vector<std::int64_t>& shape() const { return shape_; }
    const std::vector<std::int64_t>& strides() const { return strides_; }
    MLMultiArrayDataType dataType() const { return dataType_; }
    // The number of elements: the product of the shape, 1 for an empty shape.
    std::int64_t count() const { return count_; }

    void* dataPointer() { return storage_.data(); }
    const void* dataPointer() const { return storage_.data(); }
    // Bytes of storage behind dataPointer().
    std::size_t storageSize() const { return storage_.size(); }

    // The element at row-major index `index` (following the strides) as a double, and its
    // assignment, converted to the element type. Throws std::out_of_range outside the count.
    double value(std::int64_t index) const;
    void setValue(std::int64_t index, double value);

    // The dense row-major strides of `shape`.
    static std::vector<std::int64_t> denseStrides(const std::vector<std::int64_t>& shape);

private:
    std::byte* elementAddress(std::int64_t index) const;

    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MLMultiArrayDataType dataType_;
    std::int64_t count_ = 1;
    std::vector<std::byte> storage_;
};

using MLMultiArrayRef = std::shared_ptr<MLMultiArray>;

} // namespace ml
