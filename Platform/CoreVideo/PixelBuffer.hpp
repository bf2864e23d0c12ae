#pragma once

#include "Platform/CoreVideo/CVReturn.hpp"
#include "Platform/CoreVideo/FourCC.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace video {

class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

struct PixelBufferCreation {
    CVReturn status = kCVReturnError;
    PixelBufferRef buffer;
};

enum class LockFlags { readWrite, readOnly };

// An image in page-aligned host memory: one plane for packed formats (BGRA, RGBA, one-component,
// float and YUYV), two for the bi-planar 4:2:0 formats. Rows are padded to 64 bytes. The pixels
// are reachable through `baseAddress` only while the buffer is locked, as with Core Video; a
// device that shares host memory reaches them through `deviceMemory`.
class PixelBuffer {
public:
    struct Plane {
        int width = 0;
        int height = 0;
        std::size_t bytesPerRow = 0;
        std::size_t offset = 0;
    };

    // A new zero-filled buffer. Sizes of 0 are allowed (an empty image); negative sizes give
    // kCVReturnInvalidSize and an unknown format kCVReturnInvalidPixelFormat.
    static PixelBufferCreation create(int width, int height, OSType pixelFormat);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    OSType pixelFormat() const { return pixelFormat_; }
    bool isPlanar() const { return planes_.size() > 1; }
    std::size_t planeCount() const { return planes_.size(); }
    std::size_t bytesPerRow() const { return planes_.front().bytesPerRow; }
    std::size_t bytesPerRowOfPlane(std::size_t plane) const;
    int widthOfPlane(std::size_t plane) const;
    int heightOfPlane(std::size_t plane) const;
    std::size_t dataSize() const { return size_; }

    CVReturn lockBaseAddress(LockFlags flags = LockFlags::readWrite);
    CVReturn unlockBaseAddress(LockFlags flags = LockFlags::readWrite);
    bool isLocked() const { return lockCount_.load() > 0; }

    // The first plane's pixels, or null while the buffer is not locked.
    void* baseAddress() const;
    // A plane's pixels, or null while the buffer is not locked or the plane does not exist.
    void* baseAddressOfPlane(std::size_t plane) const;

    // The whole allocation, for a compute device that maps host memory without a copy.
    std::byte* deviceMemory() const { return memory_; }

    // Bytes per pixel of a packed format's single plane (the luma plane of bi-planar formats);
    // 0 for an unknown format.
    static std::size_t bytesPerPixel(OSType pixelFormat);

private:
    struct Allocation {
        CVReturn status = kCVReturnError;
        std::unique_ptr<PixelBuffer> buffer;
    };

    PixelBuffer() = default;
    static Allocation allocate(int width, int height, OSType pixelFormat);
    friend class PixelBufferPool;

    int width_ = 0;
    int height_ = 0;
    OSType pixelFormat_ = 0;
    std::vector<Plane> planes_;
    std::byte* memory_ = nullptr;
    std::size_t size_ = 0;
    std::atomic<int> lockCount_{0};
};

// Locks a buffer for the lifetime of the scope.
class PixelBufferLock {
public:
    explicit PixelBufferLock(PixelBuffer& buffer, LockFlags flags = LockFlags::readWrite);
    ~PixelBufferLock();
    PixelBufferLock(const PixelBufferLock&) = delete;
    PixelBufferLock& operator=(const PixelBufferLock&) = delete;

    // True when the lock was taken; the base address is then available.
    bool locked() const { return status_ == kCVReturnSuccess; }
    template <typename T = std::byte>
    T* data() const { return static_cast<T*>(buffer_.baseAddress()); }

private:
    PixelBuffer& buffer_;
    LockFlags flags_;
    CVReturn status_;
};

} // namespace video
