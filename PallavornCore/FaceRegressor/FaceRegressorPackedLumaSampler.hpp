#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"

#include <cstdint>
#include <vector>

namespace pallavorn {

// The 132 x 132 patch (values 0..1, row-major) from a luma descriptor of the frame: each patch
// pixel's frame point, halved into descriptor pixels and shifted by half a pixel, is the top-left
// corner of a 3 x 3 box average; near the descriptor's far edges the single clamped byte is used.
// Throws FaceRegressorPatchSamplerError::invalidSampleCoordinate (with the descriptor coordinates)
// for a point that is not finite or beyond any index, and invalidPixelBufferSize for a descriptor
// of the wrong length.
std::vector<float> samplePackedLumaPatch(const std::vector<std::uint8_t>& lumaDescriptor,
                                         const FaceRegressorAffine2D& patchToFrame);

} // namespace pallavorn
