#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"

#include <cstdint>
#include <vector>

// Patches from a byte image by a k x k box average whose top-left corner follows the patch map.
namespace pallavorn::FaceRegressorBoxBlurSampler {

// Byte (x, y) is bytes[y * rowBytes + x].
struct Source {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    int rowBytes = 0;

    friend bool operator==(const Source&, const Source&) = default;
};

// patchSize x patchSize bytes, row-major. `transform` holds (tx, ty, a, d, b, e) as
// `transform(fromPatchToSource:)` makes them. A box that does not fit inside the image is replaced
// by the single byte at its clamped corner. Throws FaceRegressorPatchSamplerError for a patch size
// below 1, a source whose size or bytes cannot hold its rows, or a coordinate that is not finite
// or beyond any index; std::invalid_argument for a kernel below 1 or fewer than six transform
// values.
std::vector<std::uint8_t> samplePatchBytes(const Source& source, const std::vector<float>& transform, int patchSize,
                                           int kernel);

// The six values `samplePatchBytes` expects, from a patch-to-source map.
std::vector<float> transform(const FaceRegressorAffine2D& fromPatchToSource);

} // namespace pallavorn::FaceRegressorBoxBlurSampler
