/*
 * Tests the exporter that copies a GPU texture into a pixel buffer. They check that the copy is
 * exact byte for byte, that one pool is kept for each output size, that non-BGRA formats are
 * refused and that the minimum buffer count is clamped. textureOf builds each source texture. It
 * fills a staging buffer with a known byte pattern, blits it into the texture and waits for the
 * blit to finish, so the exporter always reads finished contents.
 */
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchPixelBufferExporter.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Resources.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace pallavorn;

namespace {

std::shared_ptr<gpu::Texture> textureOf(gpu::PixelFormat format, int width, int height, std::uint8_t seed = 0) {
    auto device = gpu::Device::systemDefault();
    auto texture = device->makeTexture({format, width, height, gpu::textureUsageShaderRead});
    // Four bytes per pixel, which holds for every 8-bit BGRA and RGBA format these tests use; the
    // staging rows have no padding.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    auto staging = device->makeBuffer(rowBytes * height);
    auto* bytes = static_cast<std::uint8_t*>(staging->contents());
    for (std::size_t i = 0; i < rowBytes * height; ++i) {
        // The pattern wraps modulo 256: byte 1 with seed 7 is 1*31+7 = 38, and byte 9 is 286,
        // stored as 30.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    auto commandBuffer = device->makeCommandQueue()->makeCommandBuffer();
    commandBuffer->makeBlitCommandEncoder().copy(staging, rowBytes, texture,
                                                 {static_cast<std::size_t>(width), static_cast<std::size_t>(height)});
    commandBuffer->commit();
    // Blocks until the GPU copy ends, so the texture's contents are in place before any test
    // exports it.
    commandBuffer->waitUntilCompleted();
    return texture;
}

} // namespace

TEST(RetouchPixelBufferExporter, CopiesTheTextureIntoABufferOfItsSize) {
    RetouchPixelBufferExporter exporter(gpu::Device::systemDefault(), 3);
    const auto pixelBuffer = exporter.exportTexture(textureOf(gpu::PixelFormat::bgra8Unorm, 5, 3, 7));
    ASSERT_EQ(pixelBuffer->width(), 5);
    ASSERT_EQ(pixelBuffer->height(), 3);
    EXPECT_EQ(pixelBuffer->pixelFormat(), video::kPixelFormat32BGRA);
    video::PixelBufferLock lock(*pixelBuffer, video::LockFlags::readOnly);
    for (int y = 0; y < 3; ++y) {
        // Rows start at the pixel buffer's own bytesPerRow, which may be larger than the 20 bytes
        // of five pixels, so any padding after each row is skipped.
        const auto* row = lock.data<std::uint8_t>() + y * pixelBuffer->bytesPerRow();
        for (int i = 0; i < 20; ++i) {
            // The expected byte comes from the unpadded staging index y*20+i; for y=1, i=0 that is
            // 20*31+7 = 627, stored as 115.
            ASSERT_EQ(row[i], static_cast<std::uint8_t>((y * 20 + i) * 31 + 7)) << y << "," << i;
        }
    }
}

TEST(RetouchPixelBufferExporter, KeepsOnePoolPerOutputSize) {
    RetouchPixelBufferExporter exporter(gpu::Device::systemDefault(), 3);
    // No pool exists until the first export.
    EXPECT_EQ(exporter.pool(), nullptr);
    exporter.exportTexture(textureOf(gpu::PixelFormat::bgra8Unorm, 1280, 720));
    const auto* smallPool = &exporter.pool()->pool();
    exporter.exportTexture(textureOf(gpu::PixelFormat::bgra8Unorm, 1920, 1080));
    const auto* largePool = &exporter.pool()->pool();
    // The pool follows the size of the most recent export.
    EXPECT_EQ(exporter.poolDimensions(), std::make_pair(1920, 1080));
    EXPECT_NE(largePool, smallPool);
    // An sRGB texture of the same size keeps the existing pool, so pools are chosen by size and
    // not by the format variant.
    exporter.exportTexture(textureOf(gpu::PixelFormat::bgra8Unorm_sRGB, 1920, 1080));
    EXPECT_EQ(&exporter.pool()->pool(), largePool);
    // The pool's minimum buffer count is the value given to the constructor.
    EXPECT_EQ(exporter.pool()->pool().attributes().minimumBufferCount, 3u);
}

TEST(RetouchPixelBufferExporter, RefusesTexturesThatAreNotBGRA) {
    RetouchPixelBufferExporter exporter(gpu::Device::systemDefault(), 3);
    try {
        exporter.exportTexture(textureOf(gpu::PixelFormat::rgba8Unorm, 4, 4));
        FAIL() << "an RGBA texture was exported";
    } catch (const RetouchError& error) {
        // The error is compared by equality with the case built from code 0.
        EXPECT_EQ(error, RetouchError::unsupportedPixelFormat(0));
    }
}

TEST(RetouchPixelBufferExporter, MinimumBufferCountIsAtLeastTwo) {
    // Counts below two are raised to two, and larger counts are kept as given.
    for (const auto& [given, kept] : {std::pair{0, 2}, {1, 2}, {2, 2}, {3, 3}, {5, 5}}) {
        EXPECT_EQ(RetouchPixelBufferExporter(gpu::Device::systemDefault(), given).minimumBufferCount(), kept) << given;
    }
    // A null device is refused when the exporter is constructed, not later at export time.
    EXPECT_THROW(RetouchPixelBufferExporter(nullptr, 3), RetouchError);
}
