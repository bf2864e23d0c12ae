/*
 * Lays out and allocates pixel buffers and counts their locks. allocate derives each plane's row
 * stride and offset from the format, sums them into the data size, and takes one page-aligned,
 * zero-filled block. create wraps that result in a shared reference, while the pool calls allocate
 * directly and manages ownership itself. Base addresses are handed out only while the lock count
 * is above zero.
 */
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace video {

namespace {

constexpr std::size_t rowAlignment = 64;
constexpr std::size_t pageSize = 4096;

// Rounds up to the next multiple: roundUp(1080, 64) is 1088, and a value already on a multiple is
// unchanged.
std::size_t roundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

bool isBiPlanar420(OSType format) {
    return format == kPixelFormat420YpCbCr8BiPlanarVideoRange || format == kPixelFormat420YpCbCr8BiPlanarFullRange;
}

} // namespace

std::size_t PixelBuffer::bytesPerPixel(OSType pixelFormat) {
    switch (pixelFormat) {
    case kPixelFormat32BGRA:
    case kPixelFormat32RGBA:
    case kPixelFormatOneComponent32Float:
        return 4;
    case kPixelFormat128RGBAFloat:
        return 16;
    case kPixelFormat422YpCbCr8_yuvs:
        return 2;
    case kPixelFormatOneComponent8:
    // Bi-planar formats report the luma plane's one byte per pixel; the chroma plane of
    // interleaved pairs is sized separately in allocate.
    case kPixelFormat420YpCbCr8BiPlanarVideoRange:
    case kPixelFormat420YpCbCr8BiPlanarFullRange:
        return 1;
    default:
        return 0;
    }
}

PixelBufferCreation PixelBuffer::create(int width, int height, OSType pixelFormat) {
    auto allocation = allocate(width, height, pixelFormat);
    return {allocation.status, PixelBufferRef(std::move(allocation.buffer))};
}

PixelBuffer::Allocation PixelBuffer::allocate(int width, int height, OSType pixelFormat) {
    const std::size_t pixelBytes = bytesPerPixel(pixelFormat);
    if (pixelBytes == 0) {
        return {kCVReturnInvalidPixelFormat, nullptr};
    }
    // Sizes beyond 32768 are no camera frame; refusing them keeps every size computation small.
    constexpr int maximumDimension = 32768;
    if (width < 0 || height < 0 || width > maximumDimension || height > maximumDimension) {
        return {kCVReturnInvalidSize, nullptr};
    }

    std::vector<Plane> planes;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // For 1920x1080 420v: luma rows are 1920 bytes; the chroma plane is 960x540 with 1920-byte
    // rows and starts at offset 2073600; the total is 3110400 bytes.
    if (isBiPlanar420(pixelFormat)) {
        const std::size_t lumaRow = roundUp(w, rowAlignment);
        // Odd widths round up, so a 5-pixel-wide image has 3 chroma columns.
        const std::size_t chromaWidth = (w + 1) / 2;
        const std::size_t chromaRow = roundUp(chromaWidth * 2, rowAlignment);
        planes.push_back(Plane{width, height, lumaRow, 0});
        planes.push_back(Plane{static_cast<int>(chromaWidth), static_cast<int>((h + 1) / 2), chromaRow,
                               roundUp(lumaRow * h, rowAlignment)});
    } else {
        // YUYV stores pixel pairs, so a row covers an even number of pixels.
        const std::size_t storedWidth = pixelFormat == kPixelFormat422YpCbCr8_yuvs ? roundUp(w, 2) : w;
        // A 3-pixel BGRA row needs 12 bytes and is padded to 64; a 3-pixel YUYV row is stored as 4
        // pixels, 8 bytes, also padded to 64.
        planes.push_back(Plane{width, height, roundUp(storedWidth * pixelBytes, rowAlignment), 0});
    }
    const Plane& last = planes.back();
    // The last plane ends the data, so its offset plus its rows gives the total size.
    const std::size_t size = last.offset + last.bytesPerRow * static_cast<std::size_t>(last.height);

    std::unique_ptr<PixelBuffer> buffer(new PixelBuffer());
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->pixelFormat_ = pixelFormat;
    buffer->planes_ = std::move(planes);
    buffer->size_ = size;
    // Rounding to whole pages meets aligned_alloc's rule that the size be a multiple of the
    // alignment, and asking for at least one byte gives a 0x0 image a one-page block too.
    const std::size_t allocation = roundUp(std::max<std::size_t>(size, 1), pageSize);
    buffer->memory_ = static_cast<std::byte*>(std::aligned_alloc(pageSize, allocation));
    // On failure the unique_ptr destroys the half-built buffer, and freeing its null memory
    // pointer does nothing.
    if (buffer->memory_ == nullptr) {
        return {kCVReturnAllocationFailed, nullptr};
    }
    // The whole block is cleared, padding included, so row padding and the tail past the data read
    // as zero.
    std::memset(buffer->memory_, 0, allocation);
    return {kCVReturnSuccess, std::move(buffer)};
}

PixelBuffer::~PixelBuffer() {
    std::free(memory_);
}

std::size_t PixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
    // An out-of-range plane index yields 0 rather than failing.
    return plane < planes_.size() ? planes_[plane].bytesPerRow : 0;
}

int PixelBuffer::widthOfPlane(std::size_t plane) const {
    return plane < planes_.size() ? planes_[plane].width : 0;
}

int PixelBuffer::heightOfPlane(std::size_t plane) const {
    return plane < planes_.size() ? planes_[plane].height : 0;
}

// The flags are ignored; locks nest by incrementing the count and always succeed.
CVReturn PixelBuffer::lockBaseAddress(LockFlags) {
    ++lockCount_;
    return kCVReturnSuccess;
}

CVReturn PixelBuffer::unlockBaseAddress(LockFlags) {
    // Decrements only while the count is positive. A failed compare-exchange reloads count, so the
    // loop retries with the current value, and unlocking an unlocked buffer gives
    // kCVReturnInvalidArgument without going negative.
    int count = lockCount_.load();
    while (count > 0) {
        if (lockCount_.compare_exchange_weak(count, count - 1)) {
            return kCVReturnSuccess;
        }
    }
    return kCVReturnInvalidArgument;
}

void* PixelBuffer::baseAddress() const {
    return baseAddressOfPlane(0);
}

void* PixelBuffer::baseAddressOfPlane(std::size_t plane) const {
    if (!isLocked() || plane >= planes_.size()) {
        return nullptr;
    }
    // Plane offsets are byte offsets into the single allocation.
    return memory_ + planes_[plane].offset;
}

PixelBufferLock::PixelBufferLock(PixelBuffer& buffer, LockFlags flags)
    : buffer_(buffer), flags_(flags), status_(buffer.lockBaseAddress(flags)) {}

PixelBufferLock::~PixelBufferLock() {
    // A lock that was not taken is not released, which keeps the count balanced.
    if (locked()) {
        buffer_.unlockBaseAddress(flags_);
    }
}

} // namespace video
