/*
 * Builds the frames the source sends when it has no camera image: status cards that explain a
 * stalled capture, and black frames as the last resort. Card images are cached by their text and
 * size. Cards and black frames each draw into their own BGRA pixel-buffer pool, which is rebuilt
 * only when the output size changes. A failure inside the buffer work of a card falls back to
 * black, and a failed black frame is only logged.
 */
#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"

#include "GlimsoraCameraExtension/FrameSource/StatusCardImage.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <cstring>

namespace pallavorn {

std::optional<graphics::BitmapImage> PallavornCameraFrameSource::makeStatusCardImage(const StatusCardCopy& copy,
                                                                                     int width, int height) {
    return pallavorn::makeStatusCardImage(copy, width, height);
}

video::PixelBufferPoolRef PallavornCameraFrameSource::makeBlackPixelBufferPool(std::int32_t width,
                                                                               std::int32_t height) {
    const auto created = video::PixelBufferPool::create({width, height, video::kPixelFormat32BGRA, 2});
    // A failing status and an empty pool both throw, so callers get either a usable pool or an
    // exception.
    if (created.status != video::kCVReturnSuccess || !created.pool) {
        throw RetouchError::pixelBufferPoolFailed(created.status);
    }
    return created.pool;
}

video::PixelBufferRef PallavornCameraFrameSource::takeBuffer(const video::PixelBufferPoolRef& pool) {
    auto created = pool->createPixelBuffer();
    // An allocation failure throws pixelBufferAllocationFailed, which the publishing paths catch
    // and turn into a fallback.
    if (created.status != video::kCVReturnSuccess || !created.buffer) {
        throw RetouchError::pixelBufferAllocationFailed(created.status);
    }
    return created.buffer;
}

// Sets the stream status text before the card is drawn. The report carries no capture time, so the
// debug log shows no age for cards.
void PallavornCameraFrameSource::publishStalledCaptureFrame(CaptureIssue issue) {
    PallavornActivityStore::shared().setStreamStatus(streamStatusText(issue));
    publishStatusFrame(statusCardCopy(issue));
    // Reported as a card even when the card fell back to black.
    reportPublishedFrame(PallavornControlConfigurationStore::shared().current(), streamSource_->outputSelection(),
                         PublishedFrameKind::statusCard);
}

void PallavornCameraFrameSource::publishStatusFrame(const StatusCardCopy& copy) {
    const PallavornOutputSelection output = streamSource_->outputSelection();
    const Dimensions dimensions{output.width, output.height};
    // The newline keeps different splits apart: title "A" with subtitle "BC" gives "A\nBC", while
    // "AB" with "C" gives "AB\nC".
    const std::string key = copy.title + "\n" + copy.subtitle;
    // A card repeated at every pump tick is drawn once.
    if (!noticeImage_ || noticeImageKey_ != key || noticeImageDimensions_ != dimensions) {
        noticeImage_ = makeStatusCardImage(copy, output.width, output.height);
        noticeImageDimensions_ = dimensions;
        noticeImageKey_ = key;
    }
    // Drawing the card failed, so black is sent in its place.
    if (!noticeImage_) {
        publishBlackFrame();
        return;
    }
    try {
        // This pool is kept apart from the black pool, so each one keeps its own size and neither
        // rebuilds the other's.
        if (noticePoolDimensions_ != dimensions) {
            noticePool_ = makeBlackPixelBufferPool(output.width, output.height);
            noticePoolDimensions_ = dimensions;
        }
        video::PixelBufferRef buffer = takeBuffer(noticePool_);
        {
            video::PixelBufferLock lock(*buffer);
            if (lock.locked()) {
                if (auto context = graphics::BitmapContext::create(lock.data(), buffer->width(), buffer->height(),
                                                                   buffer->bytesPerRow())) {
                    context->drawImage(*noticeImage_, {0, 0, static_cast<double>(buffer->width()),
                                                       static_cast<double>(buffer->height())});
                }
            }
        }
        publish(buffer, output);
    } catch (const std::exception& error) {
        logOnce(std::string("Status frame fallback failed: ") + error.what());
        publishBlackFrame();
    }
}

// The last resort: a failure here is only logged, since there is nothing further to fall back to.
void PallavornCameraFrameSource::publishBlackFrame() {
    try {
        const PallavornOutputSelection output = streamSource_->outputSelection();
        const Dimensions dimensions{output.width, output.height};
        if (blackPoolDimensions_ != dimensions) {
            blackPool_ = makeBlackPixelBufferPool(output.width, output.height);
            blackPoolDimensions_ = dimensions;
        }
        video::PixelBufferRef buffer = takeBuffer(blackPool_);
        {
            video::PixelBufferLock lock(*buffer);
            if (lock.locked()) {
                // Black with alpha zero.
                std::memset(lock.data(), 0, buffer->bytesPerRow() * static_cast<std::size_t>(buffer->height()));
            }
        }
        publish(buffer, output);
    } catch (const std::exception& error) {
        logOnce(std::string("Black-frame fallback failed: ") + error.what());
    }
}

} // namespace pallavorn
