// The AVX2 build of the YUYV kernel, chosen at run time on processors that have AVX2. Everything
// compiled for AVX2 stays inside this file, so no shared inline function is built for it.
#include "Platform/CameraExtension/Loopback/YUYVConversionAVX2.hpp"

#if defined(__x86_64__)

// Both compilers declare every intrinsic whatever the target, so only this file's own functions
// (and the kernel template they instantiate) are compiled for AVX2.
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "Platform/CameraExtension/Loopback/YUYVKernel.hpp"

namespace vcam::loopback {

namespace {

// Each 128-bit half works like the SSE2 build: the low half converts pixels 0-3 and 8-11, the
// high half 4-7 and 12-15; the store puts the four 8-byte groups back in order.
struct Avx2 {
    using Vector = __m256i;
    static constexpr int pixels = 16;

    static Vector load(const unsigned char* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
    static void store(unsigned char* bytes, Vector value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), _mm256_permute4x64_epi64(value, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    static Vector weights(short blue, short green, short red) {
        return _mm256_setr_epi16(blue, green, red, 0, blue, green, red, 0, blue, green, red, 0, blue, green, red, 0);
    }
    static Vector splat16(short value) { return _mm256_set1_epi16(value); }
    static Vector splat32(int value) { return _mm256_set1_epi32(value); }
    static Vector widenLow(Vector value) { return _mm256_unpacklo_epi8(value, _mm256_setzero_si256()); }
    static Vector widenHigh(Vector value) { return _mm256_unpackhi_epi8(value, _mm256_setzero_si256()); }
    static Vector madd(Vector a, Vector b) { return _mm256_madd_epi16(a, b); }
    static Vector addPairs(Vector a, Vector b) {
        const __m256 even = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
        return _mm256_add_epi32(_mm256_castps_si256(even), _mm256_castps_si256(odd));
    }
    static Vector add16(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static Vector shiftRight8(Vector value) { return _mm256_srai_epi32(value, 8); }
    static Vector shiftRight9(Vector value) { return _mm256_srai_epi32(value, 9); }
    static Vector shiftLeft16(Vector value) { return _mm256_slli_epi32(value, 16); }
    static Vector bitOr(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector narrow(Vector a, Vector b) { return _mm256_packs_epi32(a, b); }
    static Vector narrowUnsigned(Vector a, Vector b) { return _mm256_packus_epi16(a, b); }
    static Vector lowHalves(Vector a, Vector b) { return _mm256_unpacklo_epi64(a, b); }
    static Vector highHalves(Vector a, Vector b) { return _mm256_unpackhi_epi64(a, b); }
    static Vector interleaveLow(Vector a, Vector b) { return _mm256_unpacklo_epi16(a, b); }
    static Vector interleaveHigh(Vector a, Vector b) { return _mm256_unpackhi_epi16(a, b); }
};

} // namespace

int convertRowAVX2(const unsigned char* bgra, unsigned char* yuyv, int width) {
    int x = 0;
    for (; x + Avx2::pixels <= width; x += Avx2::pixels) {
        kernel::convertBlock<Avx2>(bgra + x * 4, yuyv + x * 2);
    }
    return x;
}

} // namespace vcam::loopback

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
