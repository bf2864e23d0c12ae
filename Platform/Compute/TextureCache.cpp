/*
 * Makes textures that alias the first plane of a pixel buffer. create only checks that a device is
 * given. makeTexture checks the buffer, the pixel sizes and the requested size against plane 0, in
 * that order. It then builds a Texture that keeps the device and the pixel buffer alive and wraps
 * the plane's memory in a host-mapped OpenCL buffer.
 */
#include "Platform/Compute/TextureCache.hpp"

#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Resources.hpp"

namespace gpu {

TextureCacheCreation TextureCache::create(std::shared_ptr<Device> device) {
    if (!device) {
        return {video::kCVReturnInvalidArgument, nullptr};
    }
    return {video::kCVReturnSuccess, std::shared_ptr<TextureCache>(new TextureCache(std::move(device)))};
}

TextureCreation TextureCache::makeTexture(const video::PixelBufferRef& pixelBuffer, PixelFormat pixelFormat, int width,
                                          int height) {
    if (!pixelBuffer) {
        return {video::kCVReturnInvalidArgument, nullptr};
    }
    const std::size_t pixelBytes = bytesPerPixel(pixelFormat);
    // Only byte sizes are compared, so bgra8Unorm and rgba8Unorm both fit a 4-byte BGRA buffer,
    // while r8Unorm (1) and rgba32Float (16) do not.
    if (video::PixelBuffer::bytesPerPixel(pixelBuffer->pixelFormat()) != pixelBytes) {
        return {video::kCVReturnInvalidPixelFormat, nullptr};
    }
    // The size may be smaller than the plane, in which case the texture covers its top-left part
    // using the plane's row pitch.
    if (width <= 0 || height <= 0 || width > pixelBuffer->widthOfPlane(0) || height > pixelBuffer->heightOfPlane(0)) {
        return {video::kCVReturnInvalidSize, nullptr};
    }
    std::shared_ptr<Texture> texture(new Texture());
    texture->device_ = device_;
    texture->width_ = width;
    texture->height_ = height;
    texture->pixelFormat_ = pixelFormat;
    texture->bytesPerRow_ = pixelBuffer->bytesPerRowOfPlane(0);
    texture->usage_ = textureUsageShaderRead | textureUsageShaderWrite;
    texture->pixelBuffer_ = pixelBuffer;
    // Plane 0 starts the allocation; the texture spans its rows.
    const std::size_t size = texture->bytesPerRow_ * static_cast<std::size_t>(height);
    texture->hostMemory_ = std::make_unique<detail::HostMemory>(device_->context(), device_->hostQueue(),
                                                                pixelBuffer->deviceMemory(), size);
    // The partly built texture is dropped here. Its destructor finds null memory and releases
    // nothing, while the pixel buffer reference simply goes away.
    if (texture->hostMemory_->memory() == nullptr) {
        return {video::kCVReturnAllocationFailed, nullptr};
    }
    return {video::kCVReturnSuccess, std::move(texture)};
}

} // namespace gpu
