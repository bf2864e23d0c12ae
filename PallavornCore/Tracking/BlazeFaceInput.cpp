/*
 * Builds the detector's model input by sampling the locked frame with sampleBilinear, one output
 * pixel at a time, and writing each sample as opaque BGRA with storeOpaque.
 */
#include "PallavornCore/Tracking/BlazeFaceInput.hpp"

#include "PallavornCore/Tracking/BGRASampling.hpp"

#include <algorithm>

namespace pallavorn::BlazeFaceInput {

video::PixelBufferRef resizeToInput(video::PixelBuffer& frame, video::PixelBufferPool& pool) {
    auto [status, input] = pool.createPixelBuffer();
    if (status != video::kCVReturnSuccess || !input) {
        return nullptr;
    }
    const video::PixelBufferLock frameLock(frame, video::LockFlags::readOnly);
    const video::PixelBufferLock inputLock(*input);
    // Both locks must hold before any base address is read; if either fails, the pool buffer is
    // dropped.
    if (!frameLock.locked() || !inputLock.locked()) {
        return nullptr;
    }
    const BGRAView source{frameLock.data<const std::uint8_t>(), frame.bytesPerRow(), frame.width(), frame.height()};
    const int outputWidth = input->width();
    const int outputHeight = input->height();
    // The step is formed first and then multiplied by the index, so the last output pixel lands
    // on the last frame pixel.
    const float stepX = static_cast<float>(frame.width() - 1) / static_cast<float>(std::max(outputWidth - 1, 1));
    const float stepY = static_cast<float>(frame.height() - 1) / static_cast<float>(std::max(outputHeight - 1, 1));
    auto* output = inputLock.data<std::uint8_t>();
    for (int y = 0; y < outputHeight; ++y) {
        std::uint8_t* row = output + static_cast<std::size_t>(y) * input->bytesPerRow();
        for (int x = 0; x < outputWidth; ++x) {
            const glm::vec2 position(static_cast<float>(x) * stepX, static_cast<float>(y) * stepY);
            storeOpaque(row + static_cast<std::size_t>(x) * 4, sampleBilinear(source, position));
        }
    }
    return input;
}

} // namespace pallavorn::BlazeFaceInput
