#pragma once

#include "PallavornCore/Retouch/PixelBufferPool.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace gpu {
class CommandQueue;
class Device;
class Texture;
class TextureCache;
} // namespace gpu

namespace pallavorn {

// Copies finished frames into pooled BGRA pixel buffers that the host owns; one pool per output
// size, made again when the size changes. Not thread-safe.
class RetouchPixelBufferExporter {
public:
    // Throws RetouchError: metalUnavailable without a device, commandQueueUnavailable,
    // textureCacheFailed. A minimum buffer count below 3 is taken as 2.
    RetouchPixelBufferExporter(std::shared_ptr<gpu::Device> device, int minimumBufferCount);
    ~RetouchPixelBufferExporter();
    RetouchPixelBufferExporter(const RetouchPixelBufferExporter&) = delete;
    RetouchPixelBufferExporter& operator=(const RetouchPixelBufferExporter&) = delete;

    // A new buffer of the texture's size holding a copy of it. The texture must be BGRA8Unorm or
    // BGRA8Unorm_sRGB (else RetouchError::unsupportedPixelFormat(0)).
    video::PixelBufferRef exportTexture(const std::shared_ptr<gpu::Texture>& texture);

    int minimumBufferCount() const { return minimumBufferCount_; }
    // The size the current pool was made for, if any.
    std::optional<std::pair<int, int>> poolDimensions() const { return poolDimensions_; }
    // The current pool, if any.
    const PixelBufferPool* pool() const { return pool_ ? &*pool_ : nullptr; }

private:
    video::PixelBufferRef makePixelBuffer(int width, int height);
    void copy(const std::shared_ptr<gpu::Texture>& texture, const video::PixelBufferRef& pixelBuffer);

    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    std::shared_ptr<gpu::TextureCache> textureCache_;
    std::optional<PixelBufferPool> pool_;
    std::optional<std::pair<int, int>> poolDimensions_;
    int minimumBufferCount_;
};

} // namespace pallavorn
