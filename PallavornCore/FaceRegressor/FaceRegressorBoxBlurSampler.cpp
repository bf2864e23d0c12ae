/*
 * Samples a square patch from a byte image with a box blur. After validation, each patch pixel is
 * mapped through the affine to a source point, truncated to an integer corner, and the k x k bytes
 * from that corner are averaged; a box leaving the image falls back to one clamped byte. transform
 * reorders an affine's rows into the six values the sampler reads.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorBoxBlurSampler.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSampleIndex.hpp"

#include <algorithm>
#include <stdexcept>

namespace pallavorn::FaceRegressorBoxBlurSampler {

namespace {

void validate(const Source& source, const std::vector<float>& transform, int patchSize, int kernel) {
    if (kernel < 1) {
        throw std::invalid_argument("Box-blur kernel " + std::to_string(kernel) + " is below 1.");
    }
    if (transform.size() < 6) {
        throw std::invalid_argument("Box-blur transform needs 6 values, got " + std::to_string(transform.size()) + ".");
    }
    if (patchSize < 1) {
        throw FaceRegressorPatchSamplerError::invalidPatchSize(patchSize);
    }
    // Width is tested first and rowBytes must be at least width, so the division never sees zero;
    // dividing rather than multiplying avoids overflow, and the buffer must hold height full rows.
    const bool holdsRows = source.width > 0 && source.height > 0 && source.rowBytes >= source.width &&
                           source.bytes.size() / static_cast<std::size_t>(source.rowBytes) >=
                               static_cast<std::size_t>(source.height);
    if (!holdsRows) {
        throw FaceRegressorPatchSamplerError::invalidPixelBufferSize(source.width, source.height);
    }
}

} // namespace

std::vector<std::uint8_t> samplePatchBytes(const Source& source, const std::vector<float>& transform, int patchSize,
                                           int kernel) {
    validate(source, transform, patchSize, kernel);
    const float tx = transform[0], ty = transform[1], a = transform[2], d = transform[3], b = transform[4],
                e = transform[5];
    const std::int64_t k = kernel;
    const std::int64_t width = source.width;
    const std::int64_t height = source.height;
    const auto byteAt = [&](std::int64_t x, std::int64_t y) -> std::int64_t {
        return source.bytes[static_cast<std::size_t>(y * source.rowBytes + x)];
    };

    // Offsets the box corner from the mapped point: base is 0.5 for k = 1, 0 for k = 2 and -0.5
    // for k = 3.
    const float base = 1 - static_cast<float>(kernel) / 2;
    const auto n = static_cast<std::size_t>(patchSize);
    std::vector<std::uint8_t> patch(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto fj = static_cast<float>(j);
            const auto fi = static_cast<float>(i);
            // The grouping fixes the float rounding order; regrouping can move a value across an
            // integer and change the sampled byte.
            const float sx = (a * fj + (tx + base)) + b * fi;
            const float sy = (d * fj + (ty + base)) + e * fi;
            const auto ix = truncatedSampleIndex(sx);
            const auto iy = truncatedSampleIndex(sy);
            if (!ix || !iy) {
                throw FaceRegressorPatchSamplerError::invalidSampleCoordinate(sx, sy);
            }
            std::int64_t value = 0;
            // A box fits only when its corner lies in [0, width - k] by [0, height - k]; with
            // width 10 and k 3, corner 7 averages columns 7–9 while corner 8 reads the single byte
            // at column 8.
            if (*ix < 0 || *ix > width - k || *iy < 0 || *iy > height - k) {
                value = byteAt(std::clamp<std::int64_t>(*ix, 0, width - 1), std::clamp<std::int64_t>(*iy, 0, height - 1));
            } else {
                for (std::int64_t y = *iy; y < *iy + k; ++y) {
                    for (std::int64_t x = *ix; x < *ix + k; ++x) {
                        value += byteAt(x, y);
                    }
                }
                // Integer division truncates: a 2 x 2 box summing to 10 gives 2.
                value /= k * k;
            }
            patch[i * n + j] = static_cast<std::uint8_t>(value);
        }
    }
    return patch;
}

std::vector<float> transform(const FaceRegressorAffine2D& fromPatchToSource) {
    const glm::vec3& r0 = fromPatchToSource.row0;
    const glm::vec3& r1 = fromPatchToSource.row1;
    // Row 0 is (a, b, tx) and row 1 is (d, e, ty), so patch pixel (j, i) lands at (a j + b i + tx,
    // d j + e i + ty).
    return {r0.z, r1.z, r0.x, r1.x, r0.y, r1.y};
}

} // namespace pallavorn::FaceRegressorBoxBlurSampler
