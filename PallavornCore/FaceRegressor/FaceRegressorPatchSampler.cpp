/*
 * Samples a square grey patch straight from the frame by nearest neighbour. greySource resolves
 * the format into a base pointer, size, row stride and pixel step: it uses the luma plane for the
 * two 4:2:0 formats and the single plane for BGRA and one-component 8-bit buffers. The buffer
 * stays locked read-only while bytes are read. Each patch pixel is mapped through patchToFrame,
 * rounded by a +0.5 shift and truncation, clamped to the frame, and either copied or converted to
 * grey for BGRA. The float variants wrap the byte variant, and the geometry overloads forward
 * geometry.patchToFrame.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSampler.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn::FaceRegressorPatchSampler {

namespace {

// Everything the inner loop needs to address one grey sample: plane base, dimensions, row stride,
// and the step between pixels (1 for grey, 4 for BGRA).
struct GreySource {
    const std::uint8_t* base = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::size_t bytesPerPixel = 1;
    bool bgra = false;
};

GreySource greySource(const video::PixelBuffer& buffer) {
    const video::OSType format = buffer.pixelFormat();
    GreySource source;
    if (format == video::kPixelFormat420YpCbCr8BiPlanarFullRange ||
        format == video::kPixelFormat420YpCbCr8BiPlanarVideoRange) {
        // A 4:2:0 buffer that reports itself as non-planar yields no base, and the null check
        // below turns that into missingBaseAddress.
        source.base = buffer.isPlanar() ? static_cast<const std::uint8_t*>(buffer.baseAddressOfPlane(0)) : nullptr;
        source.width = buffer.widthOfPlane(0);
        source.height = buffer.heightOfPlane(0);
        source.bytesPerRow = buffer.bytesPerRowOfPlane(0);
    } else if (format == video::kPixelFormat32BGRA || format == video::kPixelFormatOneComponent8) {
        source.base = static_cast<const std::uint8_t*>(buffer.baseAddress());
        source.width = buffer.width();
        source.height = buffer.height();
        source.bytesPerRow = buffer.bytesPerRow();
        // BGRA samples need conversion to grey; one-component bytes are used as they are.
        source.bgra = format == video::kPixelFormat32BGRA;
        source.bytesPerPixel = source.bgra ? 4 : 1;
    } else {
        throw FaceRegressorPatchSamplerError::unsupportedPixelFormat(format);
    }
    if (source.base == nullptr) {
        throw FaceRegressorPatchSamplerError::missingBaseAddress();
    }
    // This check runs after the base-address check, so a buffer without readable pixels reports
    // missingBaseAddress first.
    if (source.width <= 0 || source.height <= 0) {
        throw FaceRegressorPatchSamplerError::invalidPixelBufferSize(source.width, source.height);
    }
    return source;
}

// The nearest pixel index of a coordinate, clamped to 0..count - 1; `shifted` is finite.
std::size_t nearestIndex(float shifted, int count) {
    // Values at or below zero, including coordinates left of or above the frame, map to the first
    // pixel.
    if (shifted <= 0) {
        return 0;
    }
    if (shifted >= static_cast<float>(count - 1)) {
        return static_cast<std::size_t>(count - 1);
    }
    // In-range values are truncated. Because callers add 0.5 first, a frame coordinate of 3.6
    // arrives as 4.1 and selects pixel 4, while 3.4 arrives as 3.9 and selects pixel 3.
    return static_cast<std::size_t>(shifted);
}

std::uint8_t bgraGrey(const std::uint8_t* pixel) {
    // BGRA order puts blue at byte 0, green at 1 and red at 2. The weights 0.114, 0.587 and 0.299
    // sum to 1, so the value stays within 0..255 before rounding and clamping.
    const float value = 0.114f * pixel[0] + (0.299f * pixel[2] + 0.587f * pixel[1]);
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

} // namespace

std::vector<std::uint8_t> sampleNearestGrayscaleBytes(video::PixelBuffer& pixelBuffer,
                                                      const FaceRegressorAffine2D& patchToFrame, int patchSize) {
    // Checked before the buffer is locked, so a bad size never touches the buffer.
    if (patchSize < 1) {
        throw FaceRegressorPatchSamplerError::invalidPatchSize(patchSize);
    }
    // The lock lives for the whole loop, because the base pointers from greySource are only read
    // while it is held.
    const video::PixelBufferLock lock(pixelBuffer, video::LockFlags::readOnly);
    const GreySource source = greySource(pixelBuffer);

    const auto n = static_cast<std::size_t>(patchSize);
    std::vector<std::uint8_t> patch(n * n);
    const glm::vec3& r0 = patchToFrame.row0;
    const glm::vec3& r1 = patchToFrame.row1;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto fj = static_cast<float>(j);
            const auto fi = static_cast<float>(i);
            const float sx = (r0.x * fj + r0.y * fi) + r0.z;
            const float sy = (r1.x * fj + r1.y * fi) + r1.z;
            const float rx = sx + 0.5f;
            const float ry = sy + 0.5f;
            // A NaN or infinite transform is rejected here, before it reaches the conversion to an
            // index. The error reports the unshifted frame coordinates.
            if (!std::isfinite(rx) || !std::isfinite(ry)) {
                throw FaceRegressorPatchSamplerError::invalidSampleCoordinate(sx, sy);
            }
            // The row offset uses bytesPerRow, so row padding is skipped; the column offset uses
            // bytesPerPixel.
            const std::uint8_t* pixel = source.base + nearestIndex(ry, source.height) * source.bytesPerRow +
                                        nearestIndex(rx, source.width) * source.bytesPerPixel;
            patch[i * n + j] = source.bgra ? bgraGrey(pixel) : *pixel;
        }
    }
    return patch;
}

std::vector<std::uint8_t> sampleNearestGrayscaleBytes(video::PixelBuffer& pixelBuffer,
                                                      const FaceRegressorPatchGeometry& geometry, int patchSize) {
    return sampleNearestGrayscaleBytes(pixelBuffer, geometry.patchToFrame, patchSize);
}

std::vector<float> sampleNearestNormalizedFloats(video::PixelBuffer& pixelBuffer,
                                                 const FaceRegressorAffine2D& patchToFrame, int patchSize) {
    const std::vector<std::uint8_t> bytes = sampleNearestGrayscaleBytes(pixelBuffer, patchToFrame, patchSize);
    std::vector<float> values(bytes.size());
    // Each byte is divided by 255, so 0 becomes 0.0 and 255 becomes 1.0.
    std::transform(bytes.begin(), bytes.end(), values.begin(),
                   [](std::uint8_t byte) { return static_cast<float>(byte) / 255; });
    return values;
}

std::vector<float> sampleNearestNormalizedFloats(video::PixelBuffer& pixelBuffer,
                                                 const FaceRegressorPatchGeometry& geometry, int patchSize) {
    return sampleNearestNormalizedFloats(pixelBuffer, geometry.patchToFrame, patchSize);
}

} // namespace pallavorn::FaceRegressorPatchSampler
