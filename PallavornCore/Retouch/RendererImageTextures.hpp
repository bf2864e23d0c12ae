#pragma once

#include <memory>
#include <string>

namespace gpu {
class CommandQueue;
class Device;
class Texture;
} // namespace gpu

// The renderer's textures made from the bundle's images, uploaded through a staging buffer and
// waited for. Each throws RetouchError: the image's errors (SkinMaskAsset) and
// pipelineCreationFailed when the texture or its upload cannot be made.
namespace pallavorn::RendererImageTextures {

// R8Unorm from one channel of the image.
std::shared_ptr<gpu::Texture> loadMaskTexture(gpu::Device& device, gpu::CommandQueue& queue, const std::string& resource,
                                              int channel);

// RGBA8Unorm from "lookup", its rows stored bottom-up.
std::shared_ptr<gpu::Texture> loadLookupTexture(gpu::Device& device, gpu::CommandQueue& queue);

// RGBA8Unorm from a tone image, rows as they are.
std::shared_ptr<gpu::Texture> loadToneLUTTexture(gpu::Device& device, gpu::CommandQueue& queue, const std::string& resource);

} // namespace pallavorn::RendererImageTextures
