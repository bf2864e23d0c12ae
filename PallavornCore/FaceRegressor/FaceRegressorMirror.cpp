/*
 * Supports front-camera mirroring for the regressor. It copies a BGRA or one-byte buffer with each
 * row reversed, mirrors the seed points into that flipped image, and maps model points and debug
 * geometry back to the source frame. All coordinates are reflected about the last column, x →
 * width - 1 - x.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorMirror.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <cstdint>
#include <cstring>

namespace pallavorn {

namespace FaceRegressorPixelBufferMirror {

video::PixelBufferRef mirrorX(video::PixelBuffer& pixelBuffer) {
    const video::OSType format = pixelBuffer.pixelFormat();
    if (format != video::kPixelFormat32BGRA && format != video::kPixelFormatOneComponent8) {
        throw RetouchError::unsupportedPixelFormat(format);
    }
    // BGRA moves four bytes per pixel and the one-component format moves one.
    const std::size_t pixelBytes = format == video::kPixelFormat32BGRA ? 4 : 1;
    auto [status, copy] = video::PixelBuffer::create(pixelBuffer.width(), pixelBuffer.height(), format);
    if (status != video::kCVReturnSuccess || !copy) {
        throw RetouchError::pixelBufferAllocationFailed(status);
    }

    const video::PixelBufferLock sourceLock(pixelBuffer, video::LockFlags::readOnly);
    const video::PixelBufferLock copyLock(*copy, video::LockFlags::readWrite);
    const auto* source = sourceLock.data<const std::uint8_t>();
    auto* target = copyLock.data<std::uint8_t>();
    if (source == nullptr || target == nullptr) {
        throw RetouchError::pixelBufferAllocationFailed(video::kCVReturnInvalidPixelBufferAttributes);
    }
    const auto width = static_cast<std::size_t>(pixelBuffer.width());
    for (std::size_t row = 0; row < static_cast<std::size_t>(pixelBuffer.height()); ++row) {
        // Each buffer is stepped by its own bytesPerRow, since the copy's row stride can differ
        // from the source's.
        const std::uint8_t* sourceRow = source + row * pixelBuffer.bytesPerRow();
        std::uint8_t* targetRow = target + row * copy->bytesPerRow();
        for (std::size_t u = 0; u < width; ++u) {
            // Pixel u goes to column width - 1 - u; with width 720, column 0 lands in column 719.
            std::memcpy(targetRow + (width - 1 - u) * pixelBytes, sourceRow + u * pixelBytes, pixelBytes);
        }
    }
    return copy;
}

} // namespace FaceRegressorPixelBufferMirror

namespace FaceRegressorFrontCameraMirror {

PreparedInput prepareModelInput(video::PixelBuffer& pixelBuffer, const std::vector<glm::vec2>& sourceSeed68FramePoints) {
    // The width is read from the source and returned, so the caller can later undo the mirror with
    // the same value.
    const int width = pixelBuffer.width();
    video::PixelBufferRef mirrored = FaceRegressorPixelBufferMirror::mirrorX(pixelBuffer);
    return {std::move(mirrored), FaceRegressorSeedGeometry::mirrorIBUG68Points(sourceSeed68FramePoints, width), width};
}

std::vector<glm::vec2> mirrorModelPointsToSourceFrame(const std::vector<glm::vec2>& points, int imageWidth) {
    return FaceRegressorSeedGeometry::mirrorPointsX(points, imageWidth);
}

std::optional<FaceRegressorDebugInfo> mirrorDebugToSourceFrame(const std::optional<FaceRegressorDebugInfo>& debug,
                                                                int imageWidth) {
    if (!debug) {
        return std::nullopt;
    }
    const auto lastColumn = static_cast<float>(static_cast<std::int64_t>(imageWidth) - 1);
    FaceRegressorDebugInfo mirrored;
    if (debug->roi) {
        const glm::vec4 roi = *debug->roi;
        // A box (x, y, w, h) keeps its size, and its new left edge is lastColumn - (x + w); with
        // width 720, x = 100 and w = 200, that is 419.
        mirrored.roi = glm::vec4(lastColumn - (roi.x + roi.z), roi.y, roi.z, roi.w);
    }
    // A matrix that does not hold exactly six values is not copied into the result.
    if (debug->imageToPatch && debug->imageToPatch->size() == 6) {
        const std::vector<float>& m = *debug->imageToPatch;
        // This composes imageToPatch with x → L - x: a(L - x) + by + c = -ax + by + (aL + c), and
        // the same for the second row.
        mirrored.imageToPatch = std::vector<float>{-m[0], m[1], m[0] * lastColumn + m[2], -m[3], m[4],
                                                   m[3] * lastColumn + m[5]};
    }
    if (debug->patchToImage && debug->patchToImage->size() == 6) {
        const std::vector<float>& m = *debug->patchToImage;
        // Here the output x is mirrored instead: L - (au + bv + c) negates a and b and turns c
        // into L - c, while the y row stays unchanged.
        mirrored.patchToImage = std::vector<float>{-m[0], -m[1], lastColumn - m[2], m[3], m[4], m[5]};
    }
    return mirrored;
}

} // namespace FaceRegressorFrontCameraMirror

} // namespace pallavorn
