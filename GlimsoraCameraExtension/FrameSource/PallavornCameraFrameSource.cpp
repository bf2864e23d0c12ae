#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <chrono>
#include <cstring>

namespace pallavorn {

namespace {

// Opaque black: every pixel 0, 0, 0, 255 in BGRA order.
video::PixelBufferRef makeBlackFrame(int width, int height) {
    auto buffer = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    if (!buffer) {
        return nullptr;
    }
    video::PixelBufferLock lock(*buffer);
    for (int row = 0; row < height; ++row) {
        auto* pixels = lock.data<std::uint8_t>() + static_cast<std::size_t>(row) * buffer->bytesPerRow();
        for (int column = 0; column < width; ++column) {
            pixels[column * 4 + 3] = 255;
        }
    }
    return buffer;
}

} // namespace

PallavornCameraFrameSource::PallavornCameraFrameSource(std::shared_ptr<PallavornCameraStreamSource> streamSource)
    : streamSource_(std::move(streamSource)) {}

PallavornCameraFrameSource::~PallavornCameraFrameSource() {
    queue_.sync([this] { frameTimer_.reset(); });
}

void PallavornCameraFrameSource::start() {
    queue_.async([this] { startFrameTimer(); });
}

void PallavornCameraFrameSource::stop() {
    queue_.async([this] { frameTimer_.reset(); });
}

void PallavornCameraFrameSource::requestReconfigure() {
    queue_.async([this] {
        if (frameTimer_) {
            startFrameTimer();
        }
    });
}

void PallavornCameraFrameSource::startFrameTimer() {
    const double seconds = streamSource_->outputSelection().frameDuration.seconds();
    const auto interval = std::chrono::nanoseconds(
        static_cast<std::int64_t>((seconds > 0 ? seconds : 1.0 / 30) * 1e9));
    frameTimer_ = std::make_unique<foundation::RepeatingTimer>(queue_, interval, [this] { publishFrame(); });
    frameTimer_->start();
    publishFrame();
}

void PallavornCameraFrameSource::publishFrame() {
    const PallavornOutputSelection selection = streamSource_->outputSelection();
    if (!blackFrame_ || blackFrame_->width() != selection.width || blackFrame_->height() != selection.height) {
        blackFrame_ = makeBlackFrame(selection.width, selection.height);
    }
    if (blackFrame_) {
        const auto now = video::MediaTime::fromHostNanoseconds(foundation::hostTimeNanoseconds());
        streamSource_->stream()->send(video::makeSampleBuffer(blackFrame_, now, selection.frameDuration));
    }
}

} // namespace pallavorn
