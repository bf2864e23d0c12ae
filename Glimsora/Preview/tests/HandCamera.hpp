#pragma once

#include "Glimsora/Preview/PreviewCamera.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstdint>
#include <memory>

namespace preview_test {

// A 1280x720 BGRA camera frame of one colour.
inline video::PixelBufferRef solidFrame(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    auto buffer = video::PixelBuffer::create(1280, 720, video::kPixelFormat32BGRA).buffer;
    video::PixelBufferLock lock(*buffer);
    for (int y = 0; y < buffer->height(); ++y) {
        auto* row = lock.data<std::uint8_t>() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < buffer->width(); ++x) {
            row[x * 4] = blue;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = red;
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

// A camera that delivers and fails only when the test says so, also after it was stopped (as a
// capture does with the frames already on its queue).
class HandCamera final : public glimsora::PreviewCamera {
public:
    explicit HandCamera(std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) : delegate_(std::move(delegate)) {}
    void start() override {}
    void stop() override {}

    void deliver(const video::PixelBufferRef& frame) {
        if (auto delegate = delegate_.lock()) delegate->cameraCapture(*capture_, frame, video::MediaTime::make(1, 30));
    }
    void fail(std::exception_ptr failure) {
        if (auto delegate = delegate_.lock()) delegate->cameraCapture(*capture_, failure);
    }

private:
    std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate_;
    // Only named to the delegate; never started.
    std::shared_ptr<pallavorn::CameraCapture> capture_ = pallavorn::CameraCapture::create(std::nullopt, 1280, 720, 30, true);
};

} // namespace preview_test
