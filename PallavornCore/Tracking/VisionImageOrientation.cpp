/*
 * Produces an upright copy of a four-byte-per-pixel frame for a given orientation. uprightCopy
 * allocates a buffer with the upright dimensions. For each upright pixel it asks sourceOf which
 * stored pixel is shown there, and copies those four bytes without looking at the channel order.
 */
#include "PallavornCore/Tracking/VisionImageOrientation.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <cstdint>
#include <cstring>

namespace pallavorn::vision {

namespace {

// These orientations turn the image by a quarter, so the upright image is H wide and W tall.
bool swapsAxes(ImageOrientation orientation) {
    return orientation == ImageOrientation::leftMirrored || orientation == ImageOrientation::right ||
           orientation == ImageOrientation::rightMirrored || orientation == ImageOrientation::left;
}

struct SourcePixel {
    int x;
    int y;
};

// The stored pixel shown at upright position (x, y), with W and H the stored size.
SourcePixel sourceOf(ImageOrientation orientation, int x, int y, int width, int height) {
    switch (orientation) {
    case ImageOrientation::up:
        return {x, y};
    case ImageOrientation::upMirrored:
        return {width - 1 - x, y};
    case ImageOrientation::down:
        return {width - 1 - x, height - 1 - y};
    case ImageOrientation::downMirrored:
        return {x, height - 1 - y};
    case ImageOrientation::leftMirrored:
        return {y, x};
    case ImageOrientation::right:
        return {y, height - 1 - x};
    case ImageOrientation::rightMirrored:
        return {width - 1 - y, height - 1 - x};
    case ImageOrientation::left:
        return {width - 1 - y, x};
    }
    // Reached only for a value outside the named cases, which is treated as up.
    return {x, y};
}

} // namespace

video::PixelBufferRef uprightCopy(video::PixelBuffer& pixelBuffer, ImageOrientation orientation) {
    // Up returns null, so callers keep using the original buffer.
    if (orientation == ImageOrientation::up) {
        return nullptr;
    }
    const video::OSType format = pixelBuffer.pixelFormat();
    // Planar formats and other pixel sizes are refused, because the loop copies whole four-byte
    // pixels from a single plane.
    if (video::PixelBuffer::bytesPerPixel(format) != 4 || pixelBuffer.isPlanar()) {
        throw RetouchError::unsupportedPixelFormat(format);
    }
    const int width = pixelBuffer.width();
    const int height = pixelBuffer.height();
    const bool swapped = swapsAxes(orientation);
    auto [status, upright] = video::PixelBuffer::create(swapped ? height : width, swapped ? width : height, format);
    if (status != video::kCVReturnSuccess || !upright) {
        throw RetouchError::pixelBufferAllocationFailed(status);
    }
    const video::PixelBufferLock sourceLock(pixelBuffer, video::LockFlags::readOnly);
    const video::PixelBufferLock uprightLock(*upright);
    const auto* source = sourceLock.data<const std::uint8_t>();
    auto* target = uprightLock.data<std::uint8_t>();
    if (source == nullptr || target == nullptr) {
        // A lock without an address is reported as an allocation failure with an
        // invalid-attributes status.
        throw RetouchError::pixelBufferAllocationFailed(video::kCVReturnInvalidPixelBufferAttributes);
    }
    for (int y = 0; y < upright->height(); ++y) {
        // Target rows step by the copy's bytesPerRow and source rows by the original's, since
        // either may be padded.
        std::uint8_t* row = target + static_cast<std::size_t>(y) * upright->bytesPerRow();
        for (int x = 0; x < upright->width(); ++x) {
            const SourcePixel from = sourceOf(orientation, x, y, width, height);
            std::memcpy(row + static_cast<std::size_t>(x) * 4,
                        source + static_cast<std::size_t>(from.y) * pixelBuffer.bytesPerRow() +
                            static_cast<std::size_t>(from.x) * 4,
                        4);
        }
    }
    return upright;
}

} // namespace pallavorn::vision
