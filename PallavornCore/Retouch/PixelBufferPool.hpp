#pragma once

#include "Platform/CoreVideo/PixelBufferPool.hpp"

#include <cstdint>

namespace pallavorn {

// Pixel buffers of one size and format that the compute device can use without a copy; the
// renderer keeps two (face and mouth crops) and the exporter one per output size.
class PixelBufferPool {
public:
    // Throws RetouchError::pixelBufferPoolFailed with the pool's status when it cannot be made.
    PixelBufferPool(int width, int height, std::uint32_t pixelFormat, int minimumBufferCount);

    // A free buffer of the pool, or a status saying why there is none.
    video::PixelBufferCreation createPixelBuffer() const { return pool_->createPixelBuffer(); }

    const video::PixelBufferPool& pool() const { return *pool_; }

private:
    video::PixelBufferPoolRef pool_;
};

} // namespace pallavorn
