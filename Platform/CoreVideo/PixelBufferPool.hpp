#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstddef>
#include <memory>
#include <optional>

namespace video {

struct PixelBufferPoolAttributes {
    int width = 0;
    int height = 0;
    OSType pixelFormat = kPixelFormat32BGRA;
    // Buffers made at creation and always kept for reuse.
    std::size_t minimumBufferCount = 0;
};

class PixelBufferPool;
using PixelBufferPoolRef = std::shared_ptr<PixelBufferPool>;

struct PixelBufferPoolCreation {
    CVReturn status = kCVReturnError;
    PixelBufferPoolRef pool;
};

// Buffers of one size and format that return to the pool when their last reference is released,
// so a steady stream of frames allocates nothing. The pool may be used from any thread; a buffer
// released after its pool is gone is simply freed.
class PixelBufferPool {
public:
    static PixelBufferPoolCreation create(const PixelBufferPoolAttributes& attributes);

    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A free buffer, or a new one when none is free. With `allocationThreshold`, a request that
    // would make the pool own more buffers than that gives kCVReturnWouldExceedAllocationThreshold.
    PixelBufferCreation createPixelBuffer(std::optional<std::size_t> allocationThreshold = std::nullopt);

    const PixelBufferPoolAttributes& attributes() const { return attributes_; }
    // Buffers owned by the pool: handed out plus free.
    std::size_t bufferCount() const;
    std::size_t freeBufferCount() const;

private:
    struct Storage;

    explicit PixelBufferPool(const PixelBufferPoolAttributes& attributes);
    // Hands a buffer out; its release puts it back on the free list while the pool lives.
    static PixelBufferRef lend(std::unique_ptr<PixelBuffer> buffer, const std::shared_ptr<Storage>& storage);

    PixelBufferPoolAttributes attributes_;
    std::shared_ptr<Storage> storage_;
};

} // namespace video
