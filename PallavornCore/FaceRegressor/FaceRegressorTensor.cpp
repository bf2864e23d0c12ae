/*
 * Converts between the face-regressor model's multi-arrays and plain float vectors. makePatchInput
 * writes a square patch into a [1, 1, n, n] float32 array, placing each element through the
 * array's shape and strides. copyFloats checks an output's layout and type before copying it.
 * logitsCHW takes those copied values and puts them into the channel-major order that the voting
 * decoder reads.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorTensor.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorModelRunnerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorVoting.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"

#include <cmath>

namespace pallavorn::FaceRegressorTensor {

namespace {

constexpr std::int64_t channels = FaceRegressorVoting::channelCount;
// An 8 x 8 grid gives 64 cells, and with 312 channels the logit count is 19968.
constexpr std::int64_t cells = std::int64_t{FaceRegressorVoting::gridWidth} * FaceRegressorVoting::gridHeight;
constexpr std::int64_t logitCount = channels * cells;

bool isCHWLogitsShape(const std::vector<std::int64_t>& shape) {
    using Shape = std::vector<std::int64_t>;
    // These are the layouts taken as already channel-major. The flat form counts as channel-first
    // too.
    return shape == Shape{channels, 8, 8} || shape == Shape{1, channels, 8, 8} || shape == Shape{logitCount};
}

bool isHWCLogitsShape(const std::vector<std::int64_t>& shape) {
    using Shape = std::vector<std::int64_t>;
    return shape == Shape{8, 8, channels} || shape == Shape{1, 8, 8, channels};
}

} // namespace

ml::MLMultiArrayRef makePatchInput(const std::vector<float>& normalizedPatch, int patchSize) {
    const std::int64_t side = patchSize;
    // For example, patchSize 132 requires 17424 values.
    const std::int64_t count = side * side;
    if (static_cast<std::int64_t>(normalizedPatch.size()) != count) {
        throw FaceRegressorModelRunnerError::invalidPatchCount(count, static_cast<std::int64_t>(normalizedPatch.size()));
    }
    auto input = std::make_shared<ml::MLMultiArray>(std::vector<std::int64_t>{1, 1, side, side},
                                                    ml::MLMultiArrayDataType::float32);
    auto* data = static_cast<float*>(input->dataPointer());
    for (std::int64_t i = 0; i < count; ++i) {
        const float value = normalizedPatch[static_cast<std::size_t>(i)];
        if (!std::isfinite(value)) {
            throw FaceRegressorModelRunnerError::invalidPatchValue(i, value);
        }
        // Each row-major index is mapped through storageOffset with the array's own shape and
        // strides rather than being written at i directly.
        data[ml::storageOffset(i, input->shape(), input->strides())] = value;
    }
    return input;
}

std::vector<float> copyFloats(const ml::MLMultiArray& array, const std::string& name) {
    // Shape and strides of different lengths are rejected before any copy.
    if (array.shape().size() != array.strides().size()) {
        throw FaceRegressorModelRunnerError::invalidOutputType(name);
    }
    switch (array.dataType()) {
    case ml::MLMultiArrayDataType::float16:
    case ml::MLMultiArrayDataType::float32:
    case ml::MLMultiArrayDataType::float64:
        // All three float widths go through the shared copy, which yields 32-bit floats.
        return RetouchModelRunner::copyFloats(array);
    default:
        throw FaceRegressorModelRunnerError::unsupportedMultiArrayType(
            name, std::to_string(static_cast<std::int32_t>(array.dataType())));
    }
}

std::vector<float> logitsCHW(const ml::MLMultiArray& array, const std::string& name) {
    const std::vector<std::int64_t>& shape = array.shape();
    std::vector<float> values = copyFloats(array, name);
    // Both the value count and the shape must match before the values are returned unchanged.
    if (static_cast<std::int64_t>(values.size()) == logitCount && isCHWLogitsShape(shape)) {
        return values;
    }
    if (static_cast<std::int64_t>(values.size()) == logitCount && isHWCLogitsShape(shape)) {
        // In HWC order the channel varies fastest, so element (cell, c) sits at cell * 312 + c and
        // moves to c * 64 + cell. For example, channel 1 of cell 2 moves from 625 to 66.
        std::vector<float> transposed(values.size());
        for (std::int64_t c = 0; c < channels; ++c) {
            for (std::int64_t cell = 0; cell < cells; ++cell) {
                transposed[static_cast<std::size_t>(c * cells + cell)] =
                    values[static_cast<std::size_t>(cell * channels + c)];
            }
        }
        return transposed;
    }
    throw FaceRegressorModelRunnerError::invalidLogitsShape(name, shape);
}

} // namespace pallavorn::FaceRegressorTensor
