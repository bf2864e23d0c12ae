#include "PallavornCore/Retouch/RetouchPixelBufferExporter.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Compute/TextureCache.hpp"

namespace pallavorn {

RetouchPixelBufferExporter::RetouchPixelBufferExporter(std::shared_ptr<gpu::Device> device, int minimumBufferCount)
    : device_(std::move(device)), minimumBufferCount_(minimumBufferCount < 3 ? 2 : minimumBufferCount) {
    if (!device_) {
        throw RetouchError::metalUnavailable();
    }
    queue_ = device_->makeCommandQueue();
    if (!queue_) {
        throw RetouchError::commandQueueUnavailable();
    }
    auto cache = gpu::TextureCache::create(device_);
    if (cache.status != video::kCVReturnSuccess) {
        throw RetouchError::textureCacheFailed(cache.status);
    }
    textureCache_ = std::move(cache.cache);
}

RetouchPixelBufferExporter::~RetouchPixelBufferExporter() = default;

video::PixelBufferRef RetouchPixelBufferExporter::exportTexture(const std::shared_ptr<gpu::Texture>& texture) {
    auto pixelBuffer = makePixelBuffer(texture->width(), texture->height());
    copy(texture, pixelBuffer);
    return pixelBuffer;
}

video::PixelBufferRef RetouchPixelBufferExporter::makePixelBuffer(int width, int height) {
    const std::pair<int, int> size{width, height};
    if (!pool_ || poolDimensions_ != size) {
        PixelBufferPool replacement(width, height, video::kPixelFormat32BGRA, minimumBufferCount_);
        pool_.emplace(std::move(replacement));
        poolDimensions_ = size;
    }
    auto made = pool_->createPixelBuffer();
    if (made.status != video::kCVReturnSuccess || !made.buffer) {
        throw RetouchError::pixelBufferAllocationFailed(made.status != video::kCVReturnSuccess ? made.status
                                                                                              : video::kCVReturnError);
    }
    return std::move(made.buffer);
}

void RetouchPixelBufferExporter::copy(const std::shared_ptr<gpu::Texture>& texture,
                                      const video::PixelBufferRef& pixelBuffer) {
    if (texture->pixelFormat() != gpu::PixelFormat::bgra8Unorm &&
        texture->pixelFormat() != gpu::PixelFormat::bgra8Unorm_sRGB) {
        throw RetouchError::unsupportedPixelFormat(0);
    }
    auto view =
        textureCache_->makeTexture(pixelBuffer, gpu::PixelFormat::bgra8Unorm, texture->width(), texture->height());
    if (view.status != video::kCVReturnSuccess || !view.texture) {
        throw RetouchError::textureCacheFailed(view.status);
    }
    auto commandBuffer = queue_->makeCommandBuffer();
    commandBuffer->makeBlitCommandEncoder().copy(
        texture, view.texture, {static_cast<std::size_t>(texture->width()), static_cast<std::size_t>(texture->height())});
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (const auto& error = commandBuffer->error()) {
        throw RetouchError::pipelineCreationFailed(std::string("Pixel buffer export failed: ") + error->what());
    }
}

} // namespace pallavorn
