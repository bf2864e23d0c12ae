/*
 * Factories for FaceRegressorPatchSamplerError. Each pairs its case with the values it reports and
 * a message built from them.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"

#include "PallavornCore/FaceRegressor/ErrorText.hpp"
#include "Platform/Foundation/StringFormat.hpp"

namespace pallavorn {

FaceRegressorPatchSamplerError FaceRegressorPatchSamplerError::invalidPatchSize(std::int64_t size) {
    return {Case::invalidPatchSize, {size}, "Invalid FaceRegressor patch size " + std::to_string(size) + "."};
}

FaceRegressorPatchSamplerError FaceRegressorPatchSamplerError::invalidPixelBufferSize(std::int64_t width,
                                                                                      std::int64_t height) {
    // Used both for an empty frame and for a luma descriptor of the wrong length; in the second
    // case it reports the descriptor's expected columns and rows.
    return {Case::invalidPixelBufferSize, {width, height},
            "Invalid FaceRegressor source image size " + std::to_string(width) + "x" + std::to_string(height) + "."};
}

FaceRegressorPatchSamplerError FaceRegressorPatchSamplerError::unsupportedPixelFormat(std::uint32_t format) {
    // The unsigned format is widened to int64 for the payload and printed as eight hex digits in
    // the message.
    return {Case::unsupportedPixelFormat, {std::int64_t{format}},
            foundation::formatString("Unsupported FaceRegressor sampler pixel format 0x%08x.", format)};
}

FaceRegressorPatchSamplerError FaceRegressorPatchSamplerError::invalidSampleCoordinate(float x, float y) {
    // Callers pass the coordinates that failed: frame coordinates from the nearest-neighbour
    // sampler, descriptor coordinates from the packed-luma sampler.
    return {Case::invalidSampleCoordinate, {x, y},
            "Invalid FaceRegressor sample coordinate (" + shortestFloatText(x) + ", " + shortestFloatText(y) + ")."};
}

FaceRegressorPatchSamplerError FaceRegressorPatchSamplerError::missingBaseAddress() {
    // Carries an empty payload, since there is no value to report.
    return {Case::missingBaseAddress, {}, "PixelBuffer has no CPU-readable base address."};
}

} // namespace pallavorn
