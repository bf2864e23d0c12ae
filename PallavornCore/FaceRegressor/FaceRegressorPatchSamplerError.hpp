/*
 * Declares the failures of patch sampling and the error type that carries them. Instances are
 * built through the static factories, each with its case, payload and message.
 */
#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

#include <cstdint>

namespace pallavorn {

// Shared by the nearest-neighbour frame sampler and the packed-luma sampler.
enum class FaceRegressorPatchSamplerErrorCase {
    invalidPatchSize,
    invalidPixelBufferSize,
    unsupportedPixelFormat,
    invalidSampleCoordinate,
    missingBaseAddress,
};

class FaceRegressorPatchSamplerError final : public PayloadError<FaceRegressorPatchSamplerErrorCase> {
public:
    static FaceRegressorPatchSamplerError invalidPatchSize(std::int64_t size);
    static FaceRegressorPatchSamplerError invalidPixelBufferSize(std::int64_t width, std::int64_t height);
    static FaceRegressorPatchSamplerError unsupportedPixelFormat(std::uint32_t format);
    static FaceRegressorPatchSamplerError invalidSampleCoordinate(float x, float y);
    static FaceRegressorPatchSamplerError missingBaseAddress();

private:
    using PayloadError::PayloadError;
};

} // namespace pallavorn
