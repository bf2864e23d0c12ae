#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstdint>
#include <vector>

// Nearest-neighbour grey patches straight from a frame: the luma plane of 4:2:0 frames, the one
// byte of 8-bit grey frames, or BGRA converted with fixed luma weights. Patches are row-major; the
// patch pixel (column j, row i) is looked up at patchToFrame(j, i), clamped to the frame.
namespace pallavorn::FaceRegressorPatchSampler {

// Throws FaceRegressorPatchSamplerError: patch size below 1, unsupported format, no readable
// pixels, an empty frame, or a sample coordinate that is not finite.
std::vector<std::uint8_t> sampleNearestGrayscaleBytes(video::PixelBuffer& pixelBuffer,
                                                      const FaceRegressorAffine2D& patchToFrame, int patchSize);
std::vector<std::uint8_t> sampleNearestGrayscaleBytes(video::PixelBuffer& pixelBuffer,
                                                      const FaceRegressorPatchGeometry& geometry, int patchSize);

// The same patch with every byte divided by 255.
std::vector<float> sampleNearestNormalizedFloats(video::PixelBuffer& pixelBuffer,
                                                 const FaceRegressorAffine2D& patchToFrame, int patchSize);
std::vector<float> sampleNearestNormalizedFloats(video::PixelBuffer& pixelBuffer,
                                                 const FaceRegressorPatchGeometry& geometry, int patchSize);

} // namespace pallavorn::FaceRegressorPatchSampler
