#pragma once

#include "Platform/ML/MLMultiArray.hpp"

#include <string>
#include <vector>

// Multi-array helpers of the face-regressor model.
namespace pallavorn::FaceRegressorTensor {

// The patch as a [1, 1, n, n] float32 array. Throws FaceRegressorModelRunnerError: a count other
// than n x n, or a value that is NaN or infinite.
ml::MLMultiArrayRef makePatchInput(const std::vector<float>& normalizedPatch, int patchSize);

// The named output's values as 32-bit floats in row-major order of its shape. Throws
// FaceRegressorModelRunnerError: invalidOutputType for shape and strides of different lengths,
// unsupportedMultiArrayType (with the type's numeric code) for a type other than the three floats.
std::vector<float> copyFloats(const ml::MLMultiArray& array, const std::string& name);

// The 19968 logits in channel-first order: [312, 8, 8], [1, 312, 8, 8] or [19968] as they are,
// [8, 8, 312] or [1, 8, 8, 312] transposed. Throws invalidLogitsShape for any other shape.
std::vector<float> logitsCHW(const ml::MLMultiArray& array, const std::string& name);

} // namespace pallavorn::FaceRegressorTensor
