/*
 * Converts between IEEE 754 half-precision bit patterns and floats, one value at a time with
 * integer bit operations and in bulk through convertHalfToFloat and convertFloatToHalf. On x86-64
 * the bulk forms ask hasF16C, which tests the processor once and caches the answer. When AVX and
 * F16C are present they convert eight values per instruction and pass any tail of fewer than eight
 * to the scalar functions. Otherwise they loop over the scalar functions. Both directions round to
 * nearest with ties to even.
 */
#include "Platform/ML/Float16.hpp"

#include <bit>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace ml {

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: shift the leading one into the implicit position.
            std::uint32_t floatExponent = 127 - 15 + 1;
            // Each pass moves the mantissa up one place and lowers the exponent by one until bit
            // 10, the implicit one, is set; e.g. mantissa 1 (the smallest subnormal) takes ten
            // passes, leaving exponent 113 - 10 = 103, i.e. 2^(103 - 127) = 2^-24.
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --floatExponent;
            }
            bits = sign | (floatExponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 0x1f) {
        // An all-ones exponent is infinity when the mantissa is zero and NaN otherwise; the
        // payload moves up 13 places and bit 22 is set so the float is a quiet NaN.
        bits = sign | 0x7f800000u | (mantissa << 13) | (mantissa != 0 ? 0x400000u : 0u);
    } else {
        // Normal values only re-bias the exponent from 15 to 127; e.g. 0x3c00 has exponent 15,
        // which becomes 127, giving 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    bits &= 0x7fffffffu;
    // A NaN keeps the top ten payload bits and also gets bit 9, so a payload that shifts down to
    // zero still reads as NaN rather than infinity.
    if (bits >= 0x7f800000u) {
        const bool isNaN = bits > 0x7f800000u;
        return static_cast<std::uint16_t>(sign | 0x7c00u | (isNaN ? 0x200u | ((bits >> 13) & 0x3ffu) : 0u));
    }
    // The largest half is 65504 with a step of 32 there, so 65520 is exactly halfway; its mantissa
    // is odd, so ties-to-even carries it up to infinity too.
    if (bits >= 0x477ff000u) { // 65520 and above round to infinity
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    }
    // Shifts right and rounds to nearest, ties to even; e.g. with shift 13 a remainder of exactly
    // 0x1000 rounds up only when the kept result is odd. The shift must be at least 1.
    auto roundShifted = [](std::uint32_t mantissa, unsigned shift) {
        std::uint32_t result = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (result & 1u) != 0)) {
            ++result;
        }
        return result;
    };
    if (bits < 0x38800000u) { // below the smallest normal half: subnormal or zero
        // This bound is 2^-25, half the smallest subnormal; it is itself a tie with even zero, so
        // the path below also gives zero for it.
        if (bits < 0x33000000u) {
            return sign;
        }
        const std::uint32_t exponent = bits >> 23;
        const std::uint32_t mantissa = (bits & 0x7fffffu) | 0x800000u;
        // The implicit one is restored and shifted so its place value lands on the subnormal unit
        // 2^-24: the shift is 126 - exponent, from 14 (exponent 112) to 24 (exponent 102).
        return static_cast<std::uint16_t>(sign | roundShifted(mantissa, 126 - exponent));
    }
    // Rounding may carry into the exponent, which is the right encoding.
    const std::uint32_t rebased = bits - ((127u - 15u) << 23);
    // Subtracting 112 from the exponent field re-biases it, and the 13-bit shift drops the extra
    // mantissa bits; e.g. 1.0f, 0x3f800000, becomes 0x07800000 and then 0x3c00.
    return static_cast<std::uint16_t>(sign | roundShifted(rebased, 13));
}

#if defined(__x86_64__)
namespace {

// The target attribute lets the compiler emit AVX and F16C here, so these helpers must only run
// after hasF16C has returned true.
__attribute__((target("avx,f16c"))) void halfToFloatF16C(const std::uint16_t* source, float* destination,
                                                         std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(halves));
    }
    for (; i < count; ++i) {
        destination[i] = halfToFloat(source[i]);
    }
}

__attribute__((target("avx,f16c"))) void floatToHalfF16C(const float* source, std::uint16_t* destination,
                                                         std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // _MM_FROUND_TO_NEAREST_INT rounds ties to even, the same rule floatToHalf uses.
        const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), halves);
    }
    for (; i < count; ++i) {
        destination[i] = floatToHalf(source[i]);
    }
}

// The static is set once, on the first call; the 256-bit conversions need AVX as well as F16C, so
// both must be present.
bool hasF16C() {
    // Not every compiler knows "f16c" as a feature name; the CPUID bit says the same.
    static const bool supported = __builtin_cpu_supports("avx") && [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    }();
    return supported;
}

} // namespace
#endif

// source and destination must each hold count elements; a count of zero writes nothing.
void convertHalfToFloat(const std::uint16_t* source, float* destination, std::size_t count) {
#if defined(__x86_64__)
    if (hasF16C()) {
        halfToFloatF16C(source, destination, count);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = halfToFloat(source[i]);
    }
}

void convertFloatToHalf(const float* source, std::uint16_t* destination, std::size_t count) {
#if defined(__x86_64__)
    if (hasF16C()) {
        floatToHalfF16C(source, destination, count);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = floatToHalf(source[i]);
    }
}

} // namespace ml
