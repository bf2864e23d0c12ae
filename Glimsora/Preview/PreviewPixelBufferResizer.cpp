#include "Glimsora/Preview/PreviewPixelBufferResizer.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace glimsora {

namespace {

using pallavorn::RetouchError;

constexpr int weightBits = 8;
constexpr int weightOne = 1 << weightBits;

// Where one destination column or row samples its source: two neighbours and the weight of the
// second, in 1/256.
struct Tap {
    int first;
    int second;
    int weight;
};

// Pixel centres map onto pixel centres: destination i samples source (i + 0.5) * scale - 0.5.
std::vector<Tap> taps(int sourceSize, int destinationSize, bool reversed) {
    std::vector<Tap> result(std::size_t(std::max(destinationSize, 0)));
    const double scale = double(sourceSize) / double(std::max(destinationSize, 1));
    for (int i = 0; i < destinationSize; ++i) {
        const int index = reversed ? destinationSize - 1 - i : i;
        const double position = std::clamp((index + 0.5) * scale - 0.5, 0.0, double(sourceSize - 1));
        const int first = int(std::floor(position));
        const int second = std::min(first + 1, sourceSize - 1);
        result[std::size_t(i)] = {first, second, int(std::lround((position - first) * weightOne))};
    }
    return result;
}

} // namespace

void scaleBGRA(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::size_t sourceBytesPerRow,
               std::uint8_t* destination, int destinationWidth, int destinationHeight,
               std::size_t destinationBytesPerRow, bool mirrorX) {
    if (sourceWidth <= 0 || sourceHeight <= 0) {
        for (int y = 0; y < destinationHeight; ++y) {
            std::uint8_t* row = destination + std::size_t(y) * destinationBytesPerRow;
            std::memset(row, 0, std::size_t(destinationWidth) * 4);
            for (int x = 0; x < destinationWidth; ++x) {
                row[x * 4 + 3] = 255;
            }
        }
        return;
    }
    const std::vector<Tap> columns = taps(sourceWidth, destinationWidth, mirrorX);
    const std::vector<Tap> rows = taps(sourceHeight, destinationHeight, false);
    for (int y = 0; y < destinationHeight; ++y) {
        const Tap& row = rows[std::size_t(y)];
        const std::uint8_t* top = source + std::size_t(row.first) * sourceBytesPerRow;
        const std::uint8_t* bottom = source + std::size_t(row.second) * sourceBytesPerRow;
        std::uint8_t* out = destination + std::size_t(y) * destinationBytesPerRow;
        const int below = row.weight;
        const int above = weightOne - below;
        for (int x = 0; x < destinationWidth; ++x) {
            const Tap& column = columns[std::size_t(x)];
            const std::uint8_t* a = top + column.first * 4;
            const std::uint8_t* b = top + column.second * 4;
            const std::uint8_t* c = bottom + column.first * 4;
            const std::uint8_t* d = bottom + column.second * 4;
            const int right = column.weight;
            const int left = weightOne - right;
            for (int channel = 0; channel < 4; ++channel) {
                const int upper = a[channel] * left + b[channel] * right;
                const int lower = c[channel] * left + d[channel] * right;
                const int value = upper * above + lower * below;
                out[x * 4 + channel] = std::uint8_t((value + (1 << (2 * weightBits - 1))) >> (2 * weightBits));
            }
        }
    }
}

video::PixelBufferRef PreviewPixelBufferResizer::makePreviewBuffer(const video::PixelBufferRef& pixelBuffer,
                                                                    bool mirrorX) {
    if (pixelBuffer->pixelFormat() != video::kPixelFormat32BGRA) {
        throw RetouchError::unsupportedPixelFormat(pixelBuffer->pixelFormat());
    }
    if (!mirrorX && pixelBuffer->width() == previewWidth && pixelBuffer->height() == previewHeight) {
        return pixelBuffer;
    }
    video::PixelBufferRef output = makePixelBuffer();
    video::PixelBufferLock sourceLock(*pixelBuffer, video::LockFlags::readOnly);
    video::PixelBufferLock outputLock(*output);
    const bool sourceHasPixels = pixelBuffer->width() > 0 && pixelBuffer->height() > 0;
    if ((sourceHasPixels && !sourceLock.locked()) || !outputLock.locked()) {
        throw RetouchError::pixelBufferAllocationFailed(video::kCVReturnInvalidArgument);
    }
    scaleBGRA(sourceLock.data<std::uint8_t>(), pixelBuffer->width(), pixelBuffer->height(),
              pixelBuffer->bytesPerRow(), outputLock.data<std::uint8_t>(), previewWidth, previewHeight,
              output->bytesPerRow(), mirrorX);
    return output;
}

video::PixelBufferRef PreviewPixelBufferResizer::makePixelBuffer() {
    if (!pool_) {
        pool_.emplace(previewWidth, previewHeight, video::kPixelFormat32BGRA, 3);
    }
    auto creation = pool_->createPixelBuffer();
    if (creation.status != video::kCVReturnSuccess || !creation.buffer) {
        throw RetouchError::pixelBufferAllocationFailed(creation.status);
    }
    return creation.buffer;
}

} // namespace glimsora
