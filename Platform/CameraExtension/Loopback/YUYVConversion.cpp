#include "Platform/CameraExtension/Loopback/YUYVConversion.hpp"

#include "Platform/CameraExtension/Loopback/YUYVConversionAVX2.hpp"
#include "Platform/CameraExtension/Loopback/YUYVKernel.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vcam::loopback {

namespace {

// One pixel pair: the formulas as written, for the pixels the vector code leaves over.
inline void convertPair(const std::uint8_t* bgra, std::uint8_t* yuyv) {
    const int b0 = bgra[0], g0 = bgra[1], r0 = bgra[2];
    const int b1 = bgra[4], g1 = bgra[5], r1 = bgra[6];
    const int rs = r0 + r1, gs = g0 + g1, bs = b0 + b1;
    yuyv[0] = static_cast<std::uint8_t>(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
    yuyv[1] = static_cast<std::uint8_t>(((-38 * rs - 74 * gs + 112 * bs + 256) >> 9) + 128);
    yuyv[2] = static_cast<std::uint8_t>(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
    yuyv[3] = static_cast<std::uint8_t>(((112 * rs - 94 * gs - 18 * bs + 256) >> 9) + 128);
}

#if defined(__SSE2__)

struct Sse2 {
    using Vector = __m128i;
    static constexpr int pixels = 8;

    static Vector load(const unsigned char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
    static void store(unsigned char* bytes, Vector value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }
    static Vector weights(short blue, short green, short red) {
        return _mm_setr_epi16(blue, green, red, 0, blue, green, red, 0);
    }
    static Vector splat16(short value) { return _mm_set1_epi16(value); }
    static Vector splat32(int value) { return _mm_set1_epi32(value); }
    static Vector widenLow(Vector value) { return _mm_unpacklo_epi8(value, _mm_setzero_si128()); }
    static Vector widenHigh(Vector value) { return _mm_unpackhi_epi8(value, _mm_setzero_si128()); }
    static Vector madd(Vector a, Vector b) { return _mm_madd_epi16(a, b); }
    // [a0 a1 a2 a3], [b0 b1 b2 b3] -> [a0+a1, a2+a3, b0+b1, b2+b3]
    static Vector addPairs(Vector a, Vector b) {
        const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
    }
    static Vector add16(Vector a, Vector b) { return _mm_add_epi16(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    static Vector shiftRight8(Vector value) { return _mm_srai_epi32(value, 8); }
    static Vector shiftRight9(Vector value) { return _mm_srai_epi32(value, 9); }
    static Vector shiftLeft16(Vector value) { return _mm_slli_epi32(value, 16); }
    static Vector bitOr(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector narrow(Vector a, Vector b) { return _mm_packs_epi32(a, b); }
    static Vector narrowUnsigned(Vector a, Vector b) { return _mm_packus_epi16(a, b); }
    static Vector lowHalves(Vector a, Vector b) { return _mm_unpacklo_epi64(a, b); }
    static Vector highHalves(Vector a, Vector b) { return _mm_unpackhi_epi64(a, b); }
    static Vector interleaveLow(Vector a, Vector b) { return _mm_unpacklo_epi16(a, b); }
    static Vector interleaveHigh(Vector a, Vector b) { return _mm_unpackhi_epi16(a, b); }
};

#endif

// Converts what it can of a row with vector code and returns how many pixels it did.
int convertRowVectors(const std::uint8_t* bgra, std::uint8_t* yuyv, int width) {
    int x = 0;
#if defined(__x86_64__)
    static const bool hasAVX2 = __builtin_cpu_supports("avx2");
    if (hasAVX2) {
        x = convertRowAVX2(bgra, yuyv, width);
    }
#endif
#if defined(__SSE2__)
    for (; x + Sse2::pixels <= width; x += Sse2::pixels) {
        kernel::convertBlock<Sse2>(bgra + x * 4, yuyv + x * 2);
    }
#endif
    return x;
}

} // namespace

void convertBGRAToYUYV(const std::uint8_t* bgra, std::size_t bgraBytesPerRow, std::uint8_t* yuyv,
                       std::size_t yuyvBytesPerRow, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = bgra + static_cast<std::size_t>(y) * bgraBytesPerRow;
        std::uint8_t* target = yuyv + static_cast<std::size_t>(y) * yuyvBytesPerRow;
        for (int x = convertRowVectors(source, target, width); x + 2 <= width; x += 2) {
            convertPair(source + x * 4, target + x * 2);
        }
    }
}

void fillYUYVBlack(std::uint8_t* yuyv, std::size_t yuyvBytesPerRow, int width, int height) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = yuyv + static_cast<std::size_t>(y) * yuyvBytesPerRow;
        for (int x = 0; x + 2 <= width; x += 2) {
            row[x * 2] = 16;
            row[x * 2 + 1] = 128;
            row[x * 2 + 2] = 16;
            row[x * 2 + 3] = 128;
        }
    }
}

} // namespace vcam::loopback
