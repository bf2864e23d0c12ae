/*
 * Cuts the mesh model's square input out of a locked BGRA frame. Both entry points lock the frame
 * read-only, wrap it in a BGRAView and walk the same dim x dim grid of positions taken from the
 * CropPlacement. They differ only in where each bilinear sample goes: into a pool buffer's BGRA
 * bytes through storeOpaque, or into a dense float array in red, green, blue order. Locks are held
 * only for the duration of the call.
 */
#include "PallavornCore/Tracking/MeshCropWarp.hpp"

#include "PallavornCore/Tracking/BGRASampling.hpp"

namespace pallavorn::MeshCropWarp {

namespace {

// The row stride comes from the buffer itself, not width * 4, so rows padded past width * 4 bytes
// are still addressed by their real stride.
BGRAView viewOf(const video::PixelBufferLock& lock, const video::PixelBuffer& frame) {
    return BGRAView{lock.data<const std::uint8_t>(), frame.bytesPerRow(), frame.width(), frame.height()};
}

// Calls store(column, row, sample) for every crop pixel. Along a row the position advances by
// adding du, as the crop's sample grid is defined.
template <typename Store>
void forEachCropSample(const BGRAView& image, const CropPlacement& placement, int dim, Store store) {
    // Each row restarts from topLeft + row * dv instead of accumulating dv. Rounding error
    // therefore builds up only along a row, over at most dim - 1 additions of du.
    for (int row = 0; row < dim; ++row) {
        glm::vec2 position = placement.topLeft + static_cast<float>(row) * placement.dv;
        for (int column = 0; column < dim; ++column) {
            store(column, row, sampleBilinear(image, position));
            position += placement.du;
        }
    }
}

} // namespace

video::PixelBufferRef warpToPixelBuffer(video::PixelBuffer& frame, video::PixelBufferPool& pool,
                                        const CropPlacement& placement, int dim) {
    auto [status, crop] = pool.createPixelBuffer();
    if (status != video::kCVReturnSuccess || !crop) {
        return nullptr;
    }
    const video::PixelBufferLock frameLock(frame, video::LockFlags::readOnly);
    const video::PixelBufferLock cropLock(*crop);
    if (!frameLock.locked() || !cropLock.locked()) {
        return nullptr;
    }
    // Writes use the crop buffer's own bytesPerRow, which may exceed dim * 4. Pixel (column, row)
    // starts at row * stride + column * 4.
    auto* cropPixels = cropLock.data<std::uint8_t>();
    const std::size_t cropStride = crop->bytesPerRow();
    forEachCropSample(viewOf(frameLock, frame), placement, dim, [&](int column, int row, PixelChannels sample) {
        storeOpaque(cropPixels + static_cast<std::size_t>(row) * cropStride + static_cast<std::size_t>(column) * 4, sample);
    });
    return crop;
}

bool warpAndPack(video::PixelBuffer& frame, const CropPlacement& placement, int dim, std::span<float> destination) {
    const video::PixelBufferLock frameLock(frame, video::LockFlags::readOnly);
    if (!frameLock.locked()) {
        return false;
    }
    // The destination must hold dim * dim * 3 floats, because pixel (column, row) writes three
    // floats at (row * dim + column) * 3.
    forEachCropSample(viewOf(frameLock, frame), placement, dim, [&](int column, int row, PixelChannels sample) {
        float* rgb = destination.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(dim) +
                                           static_cast<std::size_t>(column)) * 3;
        // The sample comes in BGRA order, so channel 2 (red) goes first. For example, B, G, R = 0,
        // 128, 255 becomes 1.0, 0.502, 0.0.
        rgb[0] = sample[2] / 255.0f;
        rgb[1] = sample[1] / 255.0f;
        rgb[2] = sample[0] / 255.0f;
    });
    return true;
}

} // namespace pallavorn::MeshCropWarp
