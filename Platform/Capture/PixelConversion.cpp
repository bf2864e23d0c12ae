#include "Platform/Capture/PixelConversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace capture {

namespace {

// BT.601 coefficients scaled by 256.
struct YCbCrCoefficients {
    int lumaScale;
    int lumaOffset;
    int redFromV;
    int greenFromU;
    int greenFromV;
    int blueFromU;
};

constexpr YCbCrCoefficients videoRange{298, 16, 409, 100, 208, 516};
constexpr YCbCrCoefficients fullRange{256, 0, 359, 88, 183, 454};

const YCbCrCoefficients& coefficients(YCbCrRange range) {
    return range == YCbCrRange::full ? fullRange : videoRange;
}

inline std::uint8_t clampToByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// The chroma terms shared by the pixels of one U V pair.
struct Chroma {
    int red;
    int green;
    int blue;
};

inline Chroma chromaTerms(const YCbCrCoefficients& k, int u, int v) {
    const int d = u - 128;
    const int e = v - 128;
    return {k.redFromV * e + 128, -k.greenFromU * d - k.greenFromV * e + 128, k.blueFromU * d + 128};
}

inline void writePixel(std::uint8_t* out, const YCbCrCoefficients& k, int y, const Chroma& c) {
    const int luma = (y - k.lumaOffset) * k.lumaScale;
    out[0] = clampToByte((luma + c.blue) >> 8);
    out[1] = clampToByte((luma + c.green) >> 8);
    out[2] = clampToByte((luma + c.red) >> 8);
    out[3] = 255;
}

// Where each destination pixel samples the source along one axis: the two neighbours and the
// weight (0-256) of the second.
struct Taps {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<int> weight;
};

Taps tapsForAxis(int sourceLength, int destinationLength, double scale, bool reversed) {
    const double visible = destinationLength / scale;
    const double start = (sourceLength - visible) / 2.0;
    Taps taps;
    taps.first.resize(static_cast<std::size_t>(destinationLength));
    taps.second.resize(taps.first.size());
    taps.weight.resize(taps.first.size());
    for (int i = 0; i < destinationLength; ++i) {
        const double position =
            std::clamp(start + (i + 0.5) / scale - 0.5, 0.0, static_cast<double>(sourceLength - 1));
        const int lower = static_cast<int>(position);
        const auto slot = static_cast<std::size_t>(reversed ? destinationLength - 1 - i : i);
        taps.first[slot] = lower;
        taps.second[slot] = std::min(lower + 1, sourceLength - 1);
        taps.weight[slot] = static_cast<int>(std::lround((position - lower) * 256));
    }
    return taps;
}

} // namespace

void convertYUYVToBGRA(const std::uint8_t* source, std::size_t sourceBytesPerRow, YCbCrRange range,
                       BGRAView destination) {
    const YCbCrCoefficients& k = coefficients(range);
    for (int row = 0; row < destination.height; ++row) {
        const std::uint8_t* in = source + static_cast<std::size_t>(row) * sourceBytesPerRow;
        std::uint8_t* out = destination.pixels + static_cast<std::size_t>(row) * destination.bytesPerRow;
        for (int x = 0; x < destination.width; x += 2, in += 4, out += 8) {
            const Chroma c = chromaTerms(k, in[1], in[3]);
            writePixel(out, k, in[0], c);
            if (x + 1 < destination.width) {
                writePixel(out + 4, k, in[2], c);
            }
        }
    }
}

void convertNV12ToBGRA(const std::uint8_t* luma, std::size_t lumaBytesPerRow, const std::uint8_t* chroma,
                       std::size_t chromaBytesPerRow, YCbCrRange range, BGRAView destination) {
    const YCbCrCoefficients& k = coefficients(range);
    for (int row = 0; row < destination.height; ++row) {
        const std::uint8_t* y = luma + static_cast<std::size_t>(row) * lumaBytesPerRow;
        const std::uint8_t* uv = chroma + static_cast<std::size_t>(row / 2) * chromaBytesPerRow;
        std::uint8_t* out = destination.pixels + static_cast<std::size_t>(row) * destination.bytesPerRow;
        for (int x = 0; x < destination.width; x += 2, y += 2, uv += 2, out += 8) {
            const Chroma c = chromaTerms(k, uv[0], uv[1]);
            writePixel(out, k, y[0], c);
            if (x + 1 < destination.width) {
                writePixel(out + 4, k, y[1], c);
            }
        }
    }
}

void resampleBGRA(ConstBGRAView source, BGRAView destination, bool mirrored) {
    if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) {
        return;
    }
    const double scale = std::max(static_cast<double>(destination.width) / source.width,
                                  static_cast<double>(destination.height) / source.height);
    const Taps columns = tapsForAxis(source.width, destination.width, scale, mirrored);
    const Taps rows = tapsForAxis(source.height, destination.height, scale, false);
    // Blend the two source rows first (a straight run the compiler vectorises), then the
    // two columns of each destination pixel. Values are scaled by 256 in between.
    const std::size_t rowValues = static_cast<std::size_t>(source.width) * 4;
    std::vector<std::uint16_t> blendedRow(rowValues);
    for (int row = 0; row < destination.height; ++row) {
        const auto r = static_cast<std::size_t>(row);
        const std::uint8_t* top = source.pixels + static_cast<std::size_t>(rows.first[r]) * source.bytesPerRow;
        const std::uint8_t* bottom = source.pixels + static_cast<std::size_t>(rows.second[r]) * source.bytesPerRow;
        const auto lowerWeight = static_cast<std::uint16_t>(rows.weight[r]);
        const auto upperWeight = static_cast<std::uint16_t>(256 - rows.weight[r]);
        for (std::size_t i = 0; i < rowValues; ++i) {
            blendedRow[i] = static_cast<std::uint16_t>(top[i] * upperWeight + bottom[i] * lowerWeight);
        }
        std::uint8_t* out = destination.pixels + r * destination.bytesPerRow;
        for (int x = 0; x < destination.width; ++x, out += 4) {
            const auto c = static_cast<std::size_t>(x);
            const std::uint16_t* left = blendedRow.data() + static_cast<std::size_t>(columns.first[c]) * 4;
            const std::uint16_t* right = blendedRow.data() + static_cast<std::size_t>(columns.second[c]) * 4;
            const auto rightWeight = static_cast<std::uint32_t>(columns.weight[c]);
            const std::uint32_t leftWeight = 256 - rightWeight;
            for (std::size_t channel = 0; channel < 4; ++channel) {
                out[channel] = static_cast<std::uint8_t>(
                    (left[channel] * leftWeight + right[channel] * rightWeight + 32768) >> 16);
            }
        }
    }
}

void copyBGRA(ConstBGRAView source, BGRAView destination) {
    const std::size_t rowBytes = static_cast<std::size_t>(destination.width) * 4;
    for (int row = 0; row < destination.height; ++row) {
        std::memcpy(destination.pixels + static_cast<std::size_t>(row) * destination.bytesPerRow,
                    source.pixels + static_cast<std::size_t>(row) * source.bytesPerRow, rowBytes);
    }
}

} // namespace capture
