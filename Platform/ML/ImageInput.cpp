/*
 * Fills a float image tensor from a BGRA pixel buffer. The buffer's format and size are checked,
 * then it is locked for reading. When the sizes match, every output pixel is a direct copy of
 * three channel bytes. Otherwise each output pixel blends four source pixels, using per-axis
 * tables that axisSamples computes once per call. In both cases foundation::forEachRowBand is
 * given bands of 32 rows, and each call writes only the tensor rows of the band it receives.
 */
#include "Platform/ML/ImageInput.hpp"

#include "Platform/Foundation/RowBands.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ml {

namespace {

// For each output position along one axis: the two source positions and the weight of the second.
struct AxisSample {
    // Source index at or below the sample position.
    int first;
    // The next source index, clamped to the last one.
    int second;
    // Fraction of the way from first to second, in 0 up to but excluding 1.
    float weight;
};

// Output index i samples source coordinate (i + 0.5) * scale - 0.5, clamped to the source; e.g.
// source 4, output 2: scale 2, so output 0 samples 0.5 (columns 0 and 1, weight 0.5) and output 1
// samples 2.5 (columns 2 and 3, weight 0.5).
std::vector<AxisSample> axisSamples(int sourceSize, int outputSize) {
    std::vector<AxisSample> samples(static_cast<std::size_t>(outputSize));
    const float scale = static_cast<float>(sourceSize) / static_cast<float>(outputSize);
    for (int i = 0; i < outputSize; ++i) {
        const float position = std::clamp((static_cast<float>(i) + 0.5f) * scale - 0.5f, 0.0f,
                                          static_cast<float>(sourceSize - 1));
        // Truncation equals floor here because the clamp leaves position non-negative.
        const int first = static_cast<int>(position);
        samples[static_cast<std::size_t>(i)] = {first, std::min(first + 1, sourceSize - 1),
                                                position - static_cast<float>(first)};
    }
    return samples;
}

} // namespace

void writeImageTensor(video::PixelBuffer& pixelBuffer, const ImageInputFormat& format, const TensorView& tensor) {
    if (pixelBuffer.pixelFormat() != video::kPixelFormat32BGRA) {
        throw MLModelError(MLModelError::Code::featureType, "An image input must be a BGRA pixel buffer.");
    }
    if (pixelBuffer.width() < 1 || pixelBuffer.height() < 1) {
        throw MLModelError(MLModelError::Code::featureType, "An image input has no pixels.");
    }
    video::PixelBufferLock lock(pixelBuffer, video::LockFlags::readOnly);
    if (!lock.locked()) {
        throw MLModelError(MLModelError::Code::featureType, "An image input could not be locked.");
    }
    // Only dimensions 1 and 2 of the shape are read; each output pixel then writes three
    // consecutive floats.
    const int outputHeight = static_cast<int>(tensor.shape[1]);
    const int outputWidth = static_cast<int>(tensor.shape[2]);
    const bool rgb = format.channelOrder == ImageInputFormat::ChannelOrder::rgb;
    // BGRA byte offsets of the tensor's three channels.
    const int channelBytes[3] = {rgb ? 2 : 0, 1, rgb ? 0 : 2};
    // A byte v becomes v * scale + offset, so 0 maps to valueRange[0] and 255 to valueRange[1];
    // e.g. range [-1, 1] gives scale 2/255, and 128 maps to about 0.004.
    const float scale = (format.valueRange[1] - format.valueRange[0]) / 255.0f;
    const float offset = format.valueRange[0];
    const auto* base = lock.data<const std::uint8_t>();
    // Rows are stepped by bytesPerRow, not width * 4, because the two can differ.
    const std::size_t bytesPerRow = pixelBuffer.bytesPerRow();
    const auto rowOutput = [&](int y) { return tensor.data + static_cast<std::size_t>(y) * outputWidth * 3; };
    // The model waits for its input, so bands of rows are converted at the same time on every
    // processor the process may use.
    if (outputWidth == pixelBuffer.width() && outputHeight == pixelBuffer.height()) {
        foundation::forEachRowBand(outputHeight, 32, [&](int firstRow, int endRow) {
            for (int y = firstRow; y < endRow; ++y) {
                const std::uint8_t* pixel = base + static_cast<std::size_t>(y) * bytesPerRow;
                float* out = rowOutput(y);
                for (int x = 0; x < outputWidth; ++x, pixel += 4) {
                    for (const int byte : channelBytes) {
                        *out++ = static_cast<float>(pixel[byte]) * scale + offset;
                    }
                }
            }
        });
        return;
    }
    // Both tables are built once and then only read inside the bands.
    const auto columns = axisSamples(pixelBuffer.width(), outputWidth);
    const auto rows = axisSamples(pixelBuffer.height(), outputHeight);
    foundation::forEachRowBand(outputHeight, 32, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const AxisSample& row = rows[static_cast<std::size_t>(y)];
            const std::uint8_t* top = base + static_cast<std::size_t>(row.first) * bytesPerRow;
            const std::uint8_t* bottom = base + static_cast<std::size_t>(row.second) * bytesPerRow;
            float* out = rowOutput(y);
            for (const auto& column : columns) {
                const std::size_t left = static_cast<std::size_t>(column.first) * 4;
                const std::size_t right = static_cast<std::size_t>(column.second) * 4;
                for (const int byte : channelBytes) {
                    // Blends horizontally in the top and bottom rows, then vertically between
                    // them; where a clamp repeats an edge pixel, both neighbours are the same, so
                    // the blend returns that pixel.
                    const float upper = top[left + byte] + (top[right + byte] - top[left + byte]) * column.weight;
                    const float lower =
                        bottom[left + byte] + (bottom[right + byte] - bottom[left + byte]) * column.weight;
                    *out++ = (upper + (lower - upper) * row.weight) * scale + offset;
                }
            }
        }
    });
}

} // namespace ml
