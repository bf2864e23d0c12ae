/*
 * Scales a 32-bit BGRA image bilinearly to the fixed preview size, optionally mirrored left to
 * right, in 8-bit fixed point. The source positions of every destination column and row are worked
 * out once as taps; each destination row then blends its two source rows into 16-bit channels and
 * blends pairs of those columns into output bytes. Rows are split into bands run by
 * forEachRowBand, each band with its own row buffer. makePreviewBuffer passes a frame through when
 * no scaling or mirroring is needed, and otherwise fills a buffer from a pool made on first use.
 */
#include "Glimsora/Preview/PreviewPixelBufferResizer.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/RowBands.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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
    // A destination size of zero or less gives no taps, and the divisor is kept at least 1;
    // sourceSize must be at least 1, which scaleBGRA ensures, or the clamp range is empty.
    std::vector<Tap> result(std::size_t(std::max(destinationSize, 0)));
    const double scale = double(sourceSize) / double(std::max(destinationSize, 1));
    for (int i = 0; i < destinationSize; ++i) {
        const int index = reversed ? destinationSize - 1 - i : i;
        // Downscaling 1920 to 640 (scale 3), destination 1 samples 1.5 * 3 - 0.5 = 4.0: first 4,
        // second 5, weight 0. Upscaling 2 to 4, destination 1 samples 0.25: first 0, second 1,
        // weight 64; destination 0 samples -0.25, clamped to 0.
        const double position = std::clamp((index + 0.5) * scale - 0.5, 0.0, double(sourceSize - 1));
        const int first = int(std::floor(position));
        const int second = std::min(first + 1, sourceSize - 1);
        // The weight can round up to 256 (position - first of 0.999), which takes the second
        // neighbour alone.
        result[std::size_t(i)] = {first, second, int(std::lround((position - first) * weightOne))};
    }
    return result;
}

// The two source rows of a destination row blended channel by channel, weighted in 1/256: at
// most 255 * 256, so 16 bits hold each.
void blendRows(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int above, int below,
               std::uint16_t* __restrict blended, std::size_t count) {
    // Blocks of a fixed length, which the compiler turns into vector code.
    constexpr std::size_t block = 32;
    std::size_t i = 0;
    for (; i + block <= count; i += block) {
        for (std::size_t k = i; k < i + block; ++k) {
            blended[k] = std::uint16_t(top[k] * above + bottom[k] * below);
        }
    }
    for (; i < count; ++i) {
        blended[i] = std::uint16_t(top[i] * above + bottom[i] * below);
    }
}

// Each destination pixel of the row blends its two columns of the blended rows. The channels are
// worked two by two in the 32-bit halves of a 64-bit word: each sum stays below 2^24, so a half
// never carries into the other.
void blendColumns(const std::uint16_t* blended, const std::vector<Tap>& columns, std::uint8_t* out) {
    static_assert(std::endian::native == std::endian::little, "channel 0 is read from the low bits");
    constexpr std::uint64_t evenChannels = 0x0000ffff0000ffffull;
    constexpr std::uint64_t half = std::uint64_t(1) << (2 * weightBits - 1);
    constexpr std::uint64_t rounding = half | half << 32;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Tap& column = columns[x];
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        // Each read takes all four 16-bit channels of one blended source column.
        std::memcpy(&first, blended + std::size_t(column.first) * 4, sizeof first);
        std::memcpy(&second, blended + std::size_t(column.second) * 4, sizeof second);
        const auto right = std::uint64_t(column.weight);
        const std::uint64_t left = weightOne - right;
        // Rows and columns each weigh 256, so the sum is 65536 times the result, and adding 2^15
        // before the shift by 16 rounds it. Blending 100 and 200 (already times 256) with weight
        // 64 gives (25600 * 192 + 51200 * 64 + 32768) >> 16 = 125.
        const std::uint64_t even = (first & evenChannels) * left + (second & evenChannels) * right + rounding;
        const std::uint64_t odd = (first >> 16 & evenChannels) * left + (second >> 16 & evenChannels) * right + rounding;
        // Shifting even by 16 leaves channels 0 and 2 in bytes 0 and 4, shifting odd by 8 puts
        // channels 1 and 3 in bytes 1 and 5; folding the high half down by 16 packs the four bytes
        // in channel order.
        const std::uint64_t bytes = (even >> 16 & 0x000000ff000000ffull) | (odd >> 8 & 0x0000ff000000ff00ull);
        const auto pixel = std::uint32_t(bytes | bytes >> 16);
        std::memcpy(out + x * 4, &pixel, sizeof pixel);
    }
}

struct Image {
    const std::uint8_t* pixels;
    int width;
    std::size_t bytesPerRow;
};

// Destination rows [firstRow, endRow).
void scaleRows(const Image& source, const std::vector<Tap>& columns, const std::vector<Tap>& rows, int firstRow,
               int endRow, std::uint8_t* destination, std::size_t destinationBytesPerRow) {
    // Four 16-bit channels per source pixel, reused for every row of the band.
    std::vector<std::uint16_t> blended(std::size_t(source.width) * 4);
    for (int y = firstRow; y < endRow; ++y) {
        const Tap& row = rows[std::size_t(y)];
        blendRows(source.pixels + std::size_t(row.first) * source.bytesPerRow,
                  source.pixels + std::size_t(row.second) * source.bytesPerRow, weightOne - row.weight, row.weight,
                  blended.data(), blended.size());
        blendColumns(blended.data(), columns, destination + std::size_t(y) * destinationBytesPerRow);
    }
}

} // namespace

void scaleBGRA(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::size_t sourceBytesPerRow,
               std::uint8_t* destination, int destinationWidth, int destinationHeight,
               std::size_t destinationBytesPerRow, bool mirrorX) {
    // A source with no pixels gives opaque black: every byte 0 but each pixel's alpha, set to 255.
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
    const Image image{source, sourceWidth, sourceBytesPerRow};
    // The preview waits for its frame, so the scaling may take every processor.
    foundation::forEachRowBand(destinationHeight, 64, [&](int firstRow, int endRow) {
        scaleRows(image, columns, rows, firstRow, endRow, destination, destinationBytesPerRow);
    });
}

video::PixelBufferRef PreviewPixelBufferResizer::makePreviewBuffer(const video::PixelBufferRef& pixelBuffer,
                                                                    bool mirrorX) {
    // Only BGRA is accepted; any other format throws before anything is allocated.
    if (pixelBuffer->pixelFormat() != video::kPixelFormat32BGRA) {
        throw RetouchError::unsupportedPixelFormat(pixelBuffer->pixelFormat());
    }
    if (!mirrorX && pixelBuffer->width() == previewWidth && pixelBuffer->height() == previewHeight) {
        // The caller receives the very same buffer, not a copy.
        return pixelBuffer;
    }
    video::PixelBufferRef output = makePixelBuffer();
    video::PixelBufferLock sourceLock(*pixelBuffer, video::LockFlags::readOnly);
    video::PixelBufferLock outputLock(*output);
    const bool sourceHasPixels = pixelBuffer->width() > 0 && pixelBuffer->height() > 0;
    // An empty source is never read, so its lock may fail; a failed output lock always throws.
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
        // Created on the first call, for the preview size and BGRA.
        pool_.emplace(previewWidth, previewHeight, video::kPixelFormat32BGRA, 3);
    }
    auto creation = pool_->createPixelBuffer();
    // A success status without a buffer still throws, carrying that status.
    if (creation.status != video::kCVReturnSuccess || !creation.buffer) {
        throw RetouchError::pixelBufferAllocationFailed(creation.status);
    }
    return creation.buffer;
}

} // namespace glimsora
