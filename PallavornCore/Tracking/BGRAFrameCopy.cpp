/*
 * Gives the face requests a 32-bit BGRA view of any accepted camera frame. bgraCopy checks the
 * format with readableAsBGRA and returns null for a BGRA frame, so the caller reads that frame
 * itself. For any other accepted format it allocates a BGRA buffer of the same size and fills it:
 * greyToBGRA widens one-component frames, and the platform's NV12 conversion handles bi-planar
 * 4:2:0 frames with the matching range. Both buffers stay locked only while the pixels are
 * converted.
 */
#include "PallavornCore/Tracking/BGRAFrameCopy.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Capture/PixelConversion.hpp"

#include <cstdint>

namespace pallavorn::vision {

namespace {

// Copies each grey byte into B, G and R and sets alpha to 255, row by row. Grey rows advance by
// their own stride and target rows by the copy's, so padding at the end of either row is skipped.
void greyToBGRA(const std::uint8_t* grey, std::size_t greyBytesPerRow, capture::BGRAView destination) {
    for (int y = 0; y < destination.height; ++y) {
        const std::uint8_t* source = grey + static_cast<std::size_t>(y) * greyBytesPerRow;
        std::uint8_t* target = destination.pixels + static_cast<std::size_t>(y) * destination.bytesPerRow;
        for (int x = 0; x < destination.width; ++x) {
            target[4 * x] = target[4 * x + 1] = target[4 * x + 2] = source[x];
            target[4 * x + 3] = 255;
        }
    }
}

bool isBiPlanar420(video::OSType format) {
    return format == video::kPixelFormat420YpCbCr8BiPlanarVideoRange ||
           format == video::kPixelFormat420YpCbCr8BiPlanarFullRange;
}

} // namespace

bool readableAsBGRA(video::OSType pixelFormat) {
    return pixelFormat == video::kPixelFormat32BGRA || pixelFormat == video::kPixelFormatOneComponent8 ||
           isBiPlanar420(pixelFormat);
}

video::PixelBufferRef bgraCopy(video::PixelBuffer& frame) {
    const video::OSType format = frame.pixelFormat();
    if (!readableAsBGRA(format)) {
        throw RetouchError::unsupportedPixelFormat(format);
    }
    // Null here means no copy is needed, not a failure; every failure throws instead.
    if (format == video::kPixelFormat32BGRA) {
        return nullptr;
    }
    const bool biPlanar = isBiPlanar420(format);
    auto [status, copy] = video::PixelBuffer::create(frame.width(), frame.height(), video::kPixelFormat32BGRA);
    if (status != video::kCVReturnSuccess || !copy) {
        throw RetouchError::pixelBufferAllocationFailed(status);
    }
    // An empty frame returns the new buffer without locking either buffer or reading a base
    // address.
    if (frame.width() == 0 || frame.height() == 0) {
        return copy; // no pixels to convert
    }
    const video::PixelBufferLock frameLock(frame, video::LockFlags::readOnly);
    const video::PixelBufferLock copyLock(*copy);
    const auto* luma = static_cast<const std::uint8_t*>(frame.baseAddressOfPlane(0));
    const capture::BGRAView destination{copyLock.data<std::uint8_t>(), copy->width(), copy->height(),
                                        copy->bytesPerRow()};
    // A null base address after locking is reported as an allocation failure carrying the
    // invalid-attributes status.
    if (luma == nullptr || destination.pixels == nullptr) {
        throw RetouchError::pixelBufferAllocationFailed(video::kCVReturnInvalidPixelBufferAttributes);
    }
    // BGRA has already returned, so only the one-component format reaches this branch.
    if (!biPlanar) {
        greyToBGRA(luma, frame.bytesPerRow(), destination);
        return copy;
    }
    const auto* chroma = static_cast<const std::uint8_t*>(frame.baseAddressOfPlane(1));
    const auto range = format == video::kPixelFormat420YpCbCr8BiPlanarFullRange ? capture::YCbCrRange::full
                                                                                : capture::YCbCrRange::video;
    capture::convertNV12ToBGRA(luma, frame.bytesPerRowOfPlane(0), chroma, frame.bytesPerRowOfPlane(1), range,
                               destination);
    return copy;
}

} // namespace pallavorn::vision
