/*
 * Converts packed 4:2:2 and two-plane 4:2:0 YCbCr images into BGRA with integer BT.601 arithmetic,
 * and scales or copies BGRA images. Both YCbCr converters pick a coefficient set by range and then
 * walk each destination row. With SSE2 they pass eight pixels at a time to EightPixelConverter,
 * and they finish the row two pixels at a time through chromaTerms and writePixel, which compute
 * the same sums. resampleBGRA builds per-axis sample taps once with tapsForAxis, then blends each
 * destination row vertically into a 16-bit scratch row before blending horizontally. The
 * converters and copyBGRA take the image size from the destination view.
 */
#include "Platform/Capture/PixelConversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Video range stretches luma 16-235 over 0-255 with offset 16 and scale 298; full range keeps luma
// at scale 256 with no offset. For example, video Y=235 gives (235-16)*298 = 65262, plus the
// rounding 128, and >>8 yields 255.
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

// Gives each channel's chroma contribution scaled by 256, with U and V centred on 128 and the 128
// rounding half for the later >>8 already added; a neutral U=V=128 gives just 128 in every
// channel.
inline Chroma chromaTerms(const YCbCrCoefficients& k, int u, int v) {
    const int d = u - 128;
    const int e = v - 128;
    return {k.redFromV * e + 128, -k.greenFromU * d - k.greenFromV * e + 128, k.blueFromU * d + 128};
}

// Adds the scaled luma to each chroma term and shifts back by 8, clamping because the sums can
// fall below 0 or rise above 255. Bytes are written in B, G, R, A order, and alpha is always
// opaque.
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

// Maps destination index i to source position start + (i + 0.5)/scale - 0.5, which aligns pixel
// centres; start centres the visible span of destinationLength/scale samples. For example, source
// 640, destination 480 and scale 1 give start 80, so 80 columns are cut from each side. The second
// tap stops at the last sample, and the weight is the fraction scaled to 0-256. When reversed,
// index i is stored in slot destinationLength-1-i.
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

#if defined(__SSE2__)
// Eight pixels at a time with SSE2 (part of every x86-64 processor): the integer arithmetic of
// writePixel in exact 32-bit sums (multiply-adds of 16-bit pairs), clamped by saturating packs.
class EightPixelConverter {
public:
    // Arranges the coefficients so that one multiply-add of adjacent 16-bit lanes gives a whole
    // term. offsets_ alternates the luma offset with 128 to match Y U Y V, and lumaTerms_ pairs
    // the scale with 128, which is multiplied by a constant 1 to add the rounding half. Each
    // chroma vector puts a zero factor on the component it does not use.
    explicit EightPixelConverter(const YCbCrCoefficients& k)
        : offsets_(_mm_set_epi16(128, short(k.lumaOffset), 128, short(k.lumaOffset), 128, short(k.lumaOffset), 128,
                                 short(k.lumaOffset))),
          lumaTerms_(_mm_set_epi16(128, short(k.lumaScale), 128, short(k.lumaScale), 128, short(k.lumaScale), 128,
                                   short(k.lumaScale))),
          redTerms_(_mm_set_epi16(short(k.redFromV), 0, short(k.redFromV), 0, short(k.redFromV), 0, short(k.redFromV), 0)),
          greenTerms_(_mm_set_epi16(short(-k.greenFromV), short(-k.greenFromU), short(-k.greenFromV),
                                    short(-k.greenFromU), short(-k.greenFromV), short(-k.greenFromU),
                                    short(-k.greenFromV), short(-k.greenFromU))),
          blueTerms_(_mm_set_epi16(0, short(k.blueFromU), 0, short(k.blueFromU), 0, short(k.blueFromU), 0,
                                   short(k.blueFromU))) {}

    // `pairs`: four pixel pairs as the bytes Y0 U Y1 V each; `out`: eight BGRA pixels.
    void convert(__m128i pairs, std::uint8_t* out) const {
        const __m128i zero = _mm_setzero_si128();
        // Y - offset and U - 128, V - 128 as 16-bit values: Y0 U Y1 V ... for pixels 0-3, then 4-7.
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(pairs, zero), offsets_);
        const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(pairs, zero), offsets_);
        // U V of each pair, and the chroma terms of each pair (the rounding half goes with luma).
        const __m128i chroma = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
        const __m128i red = _mm_madd_epi16(chroma, redTerms_);
        const __m128i green = _mm_madd_epi16(chroma, greenTerms_);
        const __m128i blue = _mm_madd_epi16(chroma, blueTerms_);
        // Shuffle 0x50 repeats the terms of pairs 0 and 1 as 0,0,1,1 for pixels 0-3, and 0xFA
        // gives 2,2,3,3 for pixels 4-7, so both pixels of a pair share their chroma.
        store(luma(low), _mm_shuffle_epi32(blue, 0x50), _mm_shuffle_epi32(green, 0x50), _mm_shuffle_epi32(red, 0x50),
              out);
        store(luma(high), _mm_shuffle_epi32(blue, 0xFA), _mm_shuffle_epi32(green, 0xFA), _mm_shuffle_epi32(red, 0xFA),
              out + 16);
    }

private:
    // (Y - offset) * scale + 128 of four pixels, from their Y U Y V values.
    __m128i luma(__m128i values) const {
        // Keeps the low half of each 32-bit lane (Y minus offset) and sets the upper half to 1, so
        // the multiply-add with (scale, 128) gives (Y - offset) * scale + 128 for each pixel.
        const __m128i lumaAndOne = _mm_or_si128(_mm_and_si128(values, _mm_set1_epi32(0xFFFF)), _mm_set1_epi32(0x10000));
        return _mm_madd_epi16(lumaAndOne, lumaTerms_);
    }

    // Four pixels from their luma and chroma terms: (sum >> 8) clamped to a byte, alpha 255.
    static void store(__m128i luma, __m128i blue, __m128i green, __m128i red, std::uint8_t* out) {
        // The signed packs saturate to 16 bits and the final unsigned pack saturates to 0-255,
        // which matches clampToByte; the unpacks interleave B R and G A into B G R A bytes.
        const __m128i blueGreen = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(luma, blue), 8),
                                                  _mm_srai_epi32(_mm_add_epi32(luma, green), 8));
        const __m128i redAlpha = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(luma, red), 8), _mm_set1_epi32(255));
        const __m128i blueRed = _mm_unpacklo_epi16(blueGreen, redAlpha);   // B0 R0 B1 R1 ...
        const __m128i greenAlpha = _mm_unpackhi_epi16(blueGreen, redAlpha); // G0 A G1 A ...
        const __m128i pixels = _mm_packus_epi16(_mm_unpacklo_epi16(blueRed, greenAlpha),
                                                _mm_unpackhi_epi16(blueRed, greenAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    }

    __m128i offsets_;
    __m128i lumaTerms_;
    __m128i redTerms_;
    __m128i greenTerms_;
    __m128i blueTerms_;
};
#endif

} // namespace

void convertYUYVToBGRA(const std::uint8_t* source, std::size_t sourceBytesPerRow, YCbCrRange range,
                       BGRAView destination) {
    const YCbCrCoefficients& k = coefficients(range);
#if defined(__SSE2__)
    const EightPixelConverter eight(k);
#endif
    // Each SIMD step reads 16 source bytes for 8 pixels. The scalar tail reads all four bytes of a
    // pair even when an odd width leaves only one pixel to write, so source rows must hold whole
    // pairs.
    for (int row = 0; row < destination.height; ++row) {
        const std::uint8_t* in = source + static_cast<std::size_t>(row) * sourceBytesPerRow;
        std::uint8_t* out = destination.pixels + static_cast<std::size_t>(row) * destination.bytesPerRow;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 8 <= destination.width; x += 8, in += 16, out += 32) {
            eight.convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), out);
        }
#endif
        for (; x < destination.width; x += 2, in += 4, out += 8) {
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
#if defined(__SSE2__)
    const EightPixelConverter eight(k);
#endif
    for (int row = 0; row < destination.height; ++row) {
        const std::uint8_t* y = luma + static_cast<std::size_t>(row) * lumaBytesPerRow;
        // Each chroma row serves two luma rows; for example, rows 4 and 5 both read chroma row 2.
        // Along a row one U V pair covers two pixels, so uv advances as fast as y.
        const std::uint8_t* uv = chroma + static_cast<std::size_t>(row / 2) * chromaBytesPerRow;
        std::uint8_t* out = destination.pixels + static_cast<std::size_t>(row) * destination.bytesPerRow;
        int x = 0;
#if defined(__SSE2__)
        // Eight luma bytes interleaved with four U V pairs are the YUYV layout of the same pixels.
        for (; x + 8 <= destination.width; x += 8, y += 8, uv += 8, out += 32) {
            const __m128i lumaBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
            const __m128i chromaBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv));
            eight.convert(_mm_unpacklo_epi8(lumaBytes, chromaBytes), out);
        }
#endif
        for (; x < destination.width; x += 2, y += 2, uv += 2, out += 8) {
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
    // The larger ratio makes the scaled source cover the destination on both axes; for example,
    // 640x480 into 480x480 gives max(0.75, 1) = 1, and the horizontal overflow is cropped. Only
    // the columns are reversed for mirroring.
    const double scale = std::max(static_cast<double>(destination.width) / source.width,
                                  static_cast<double>(destination.height) / source.height);
    const Taps columns = tapsForAxis(source.width, destination.width, scale, mirrored);
    const Taps rows = tapsForAxis(source.height, destination.height, scale, false);
    // Blend the two source rows first (a straight run the compiler vectorises), then the
    // two columns of each destination pixel. Values are scaled by 256 in between.
    const std::size_t rowValues = static_cast<std::size_t>(source.width) * 4;
    // The largest blended value is 255 * 256 = 65280, so 16 bits hold it.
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
                // A second weight out of 256 scales the sum by 65536; adding 32768 before the
                // shift rounds to nearest, and the largest sum still fits in 32 bits.
                out[channel] = static_cast<std::uint8_t>(
                    (left[channel] * leftWeight + right[channel] * rightWeight + 32768) >> 16);
            }
        }
    }
}

void copyBGRA(ConstBGRAView source, BGRAView destination) {
    // Copies destination.width * 4 bytes of each of destination.height rows, so the source must be
    // at least that large; the two row strides may differ.
    const std::size_t rowBytes = static_cast<std::size_t>(destination.width) * 4;
    for (int row = 0; row < destination.height; ++row) {
        std::memcpy(destination.pixels + static_cast<std::size_t>(row) * destination.bytesPerRow,
                    source.pixels + static_cast<std::size_t>(row) * source.bytesPerRow, rowBytes);
    }
}

} // namespace capture
