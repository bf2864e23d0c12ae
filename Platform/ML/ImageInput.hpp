#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/ML/ModelManifest.hpp"
#include "Platform/ML/OperatorContext.hpp"

namespace ml {

// Writes a BGRA pixel buffer of any size into an image tensor [1, height, width, 3]: resized
// bilinearly with pixel centres aligned (a copy when the sizes agree), channels in the format's
// order, values mapped from 0..255 onto its range. Throws MLModelError(featureType) for another
// pixel format, an empty buffer or one that cannot be locked.
void writeImageTensor(video::PixelBuffer& pixelBuffer, const ImageInputFormat& format, const TensorView& tensor);

} // namespace ml
