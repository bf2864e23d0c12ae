/*
 * Turns the top-left 720 x 1280 pixels of a frame into a 360 x 640 grey descriptor. Each output
 * pixel reads exactly one source pixel, chosen by the row and column maps, and converts it with
 * weighted luma. The pixel-buffer and RGBA-vector entry points only work out the channel offsets
 * and size checks, then pass everything to the raw-memory overload, which does all the sampling.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorLumaProducer.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"

#include <cmath>
#include <stdexcept>
#include <string_view>

namespace pallavorn::FaceRegressorLumaProducer {

namespace {

// Bit k (the k-th character) says whether output row or column k takes the odd source line.
constexpr std::string_view rowMapBits =
    "1111111111111111111111111111111111111111111111111100111001110011"
    "1111111111111111011010110101101011111111111111111111111111111111"
    "1111111111111111111111111111111111100111001110011100111001110011"
    "1111111111111111111111111111111111111111111111111111111111111111"
    "1111111111111111111111111111111111111111111111111111111111111111"
    "1011010110101101011010110101101011110111101111011110111101111011"
    "1111111111111111111111111111111111111111111111111111111111111111"
    "1111111111111111111111111111111110110101101011010110101101011010"
    "1111111111111111111111111111111111111111111111111111111111111111"
    "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view columnMapBits =
    "0111000011110000111111110011001111111111111100101010101000000000"
    "1111111111111111111111111101110111011101110111011101110111011101"
    "1111111111111111111111111101110111011101110111011101000010110000"
    "1011111110101111101011111010111110101111101011111010111100101111"
    "1011111110111111101111111011111110111111101111111011111110111111"
    "1111111111111111111111111111111111111111";

template <std::size_t N>
std::array<int, N> lineMap(std::string_view bits) {
    std::array<int, N> map{};
    for (std::size_t k = 0; k < N; ++k) {
        map[k] = static_cast<int>(2 * k) + (bits[k] == '1' ? 1 : 0);
    }
    return map;
}

} // namespace

const std::array<int, descriptorRows>& rowMap() {
    // Built once, on the first call; later calls return the same table.
    static const auto map = lineMap<descriptorRows>(rowMapBits);
    return map;
}

const std::array<int, descriptorColumns>& columnMap() {
    static const auto map = lineMap<descriptorColumns>(columnMapBits);
    return map;
}

std::uint8_t lumaByte(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The weights add up to 1, so (255, 255, 255) maps to 255. For (100, 150, 50) the value is
    // 29.88 + 88.02 + 5.72 = 123.62, which rounds to 124.
    const double value = lumaWeightBlue * blue + (lumaWeightGreen * green + lumaWeightRed * red);
    const double rounded = std::round(value);
    if (rounded <= 0) {
        return 0;
    }
    if (rounded >= 255) {
        return 255;
    }
    return static_cast<std::uint8_t>(rounded);
}

std::vector<std::uint8_t> makeLumaDescriptor(const std::uint8_t* pixels, int width, int height,
                                             std::size_t bytesPerRow, int bytesPerPixel, int redOffset,
                                             int greenOffset, int blueOffset) {
    if (pixels == nullptr) {
        throw FaceRegressorPatchSamplerError::missingBaseAddress();
    }
    // The largest mapped row is 2·639 + 1 = 1279 and the largest column is 2·359 + 1 = 719, so 720
    // x 1280 is exactly enough.
    if (width < sourceWidth || height < sourceHeight) {
        throw FaceRegressorPatchSamplerError::invalidPixelBufferSize(width, height);
    }
    for (const int offset : {redOffset, greenOffset, blueOffset}) {
        if (offset < 0 || offset >= bytesPerPixel) {
            throw std::invalid_argument("Luma channel offset " + std::to_string(offset) + " lies outside a pixel of " +
                                        std::to_string(bytesPerPixel) + " bytes.");
        }
    }
    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
    // Only the first 720 pixels of a row are ever read, so longer rows with padding are accepted.
    if (bytesPerRow < static_cast<std::size_t>(sourceWidth) * pixelBytes) {
        throw std::invalid_argument("Rows of " + std::to_string(bytesPerRow) + " bytes cannot hold " +
                                    std::to_string(sourceWidth) + " pixels.");
    }

    // One byte per output pixel: 640 rows of 360 bytes, 230400 bytes in total.
    std::vector<std::uint8_t> descriptor(static_cast<std::size_t>(descriptorRows) * descriptorRowBytes);
    const auto& rows = rowMap();
    const auto& columns = columnMap();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(rows[i]) * bytesPerRow;
        std::uint8_t* out = descriptor.data() + i * descriptorRowBytes;
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const std::uint8_t* pixel = row + static_cast<std::size_t>(columns[j]) * pixelBytes;
            out[j] = lumaByte(pixel[redOffset], pixel[greenOffset], pixel[blueOffset]);
        }
    }
    return descriptor;
}

std::vector<std::uint8_t> makeLumaDescriptor(video::PixelBuffer& pixelBuffer) {
    const video::OSType format = pixelBuffer.pixelFormat();
    int redOffset = 0;
    int blueOffset = 0;
    // Green sits at byte 1 in both layouts; the two formats differ only in where red and blue sit.
    if (format == video::kPixelFormat32BGRA) {
        redOffset = 2;
    } else if (format == video::kPixelFormat32RGBA) {
        blueOffset = 2;
    } else {
        throw FaceRegressorPatchSamplerError::unsupportedPixelFormat(format);
    }
    // The lock object lives until the descriptor has been built from its memory.
    const video::PixelBufferLock lock(pixelBuffer, video::LockFlags::readOnly);
    return makeLumaDescriptor(lock.data<const std::uint8_t>(), pixelBuffer.width(), pixelBuffer.height(),
                              pixelBuffer.bytesPerRow(), 4, redOffset, 1, blueOffset);
}

std::vector<std::uint8_t> makeLumaDescriptorRGBA(const std::vector<std::uint8_t>& bytes, int width, int height) {
    // Dividing instead of multiplying keeps the byte check from overflowing. The width is tested
    // first, so the divisor is at least 720. For 720 x 1280, 3686399 bytes give 921599 / 720 =
    // 1279 rows, which is fewer than 1280, so it throws.
    if (width < sourceWidth || height < sourceHeight ||
        bytes.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
        throw FaceRegressorPatchSamplerError::invalidPixelBufferSize(width, height);
    }
    return makeLumaDescriptor(bytes.data(), width, height, static_cast<std::size_t>(width) * 4, 4, 0, 1, 2);
}

} // namespace pallavorn::FaceRegressorLumaProducer
