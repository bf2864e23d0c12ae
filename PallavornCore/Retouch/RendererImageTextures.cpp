#include "PallavornCore/Retouch/RendererImageTextures.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/SkinMaskAsset.hpp"
#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Resources.hpp"

#include <cstring>

namespace pallavorn::RendererImageTextures {

namespace {

struct UploadTexts {
    std::string allocationFailed;
    std::string stagingFailed;
};

std::shared_ptr<gpu::Texture> upload(gpu::Device& device, gpu::CommandQueue& queue, gpu::PixelFormat format, int width,
                                     int height, const std::vector<std::uint8_t>& bytes, const UploadTexts& texts) {
    auto texture = device.makeTexture({format, width, height, gpu::textureUsageShaderRead});
    if (!texture) {
        throw RetouchError::pipelineCreationFailed(texts.allocationFailed);
    }
    auto staging = device.makeBuffer(bytes.size());
    if (!staging) {
        throw RetouchError::pipelineCreationFailed(texts.stagingFailed);
    }
    std::memcpy(staging->contents(), bytes.data(), bytes.size());
    auto commandBuffer = queue.makeCommandBuffer();
    const std::size_t bytesPerRow = static_cast<std::size_t>(width) * gpu::bytesPerPixel(format);
    commandBuffer->makeBlitCommandEncoder().copy(
        staging, bytesPerRow, texture, {static_cast<std::size_t>(width), static_cast<std::size_t>(height)});
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->error()) {
        throw RetouchError::pipelineCreationFailed(texts.stagingFailed);
    }
    return texture;
}

} // namespace

std::shared_ptr<gpu::Texture> loadMaskTexture(gpu::Device& device, gpu::CommandQueue& queue, const std::string& resource,
                                              int channel) {
    const auto asset = SkinMaskAsset::loadBundled(resource, channel);
    return upload(device, queue, gpu::PixelFormat::r8Unorm, asset.width, asset.height, asset.red,
                  {"Could not allocate " + resource + " texture.", "Could not stage " + resource + " upload."});
}

std::shared_ptr<gpu::Texture> loadLookupTexture(gpu::Device& device, gpu::CommandQueue& queue) {
    const auto image = SkinMaskAsset::loadBundledRGBA("lookup");
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> flipped(image.rgba.size());
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(flipped.data() + static_cast<std::size_t>(row) * rowBytes,
                    image.rgba.data() + static_cast<std::size_t>(image.height - 1 - row) * rowBytes, rowBytes);
    }
    return upload(device, queue, gpu::PixelFormat::rgba8Unorm, image.width, image.height, flipped,
                  {"Could not allocate lookup texture.", "Could not stage lookup upload."});
}

std::shared_ptr<gpu::Texture> loadToneLUTTexture(gpu::Device& device, gpu::CommandQueue& queue,
                                                 const std::string& resource) {
    const auto image = SkinMaskAsset::loadBundledRGBA(resource);
    return upload(device, queue, gpu::PixelFormat::rgba8Unorm, image.width, image.height, image.rgba,
                  {"Could not allocate " + resource + " LUT texture.", "Could not stage " + resource + " LUT upload."});
}

} // namespace pallavorn::RendererImageTextures
