#pragma once

#include <cstddef>
#include <cstdint>

namespace ml {

// IEEE 754 half precision, stored as its 16 bits.

// Exact widening: subnormals are normalised, infinities kept, NaN kept with the quiet bit set.
float halfToFloat(std::uint16_t half);

// Narrowing with round-to-nearest-even; values beyond the half range become infinities.
std::uint16_t floatToHalf(float value);

// Bulk forms of the two conversions, vectorised where the processor has the instructions.
void convertHalfToFloat(const std::uint16_t* source, float* destination, std::size_t count);
void convertFloatToHalf(const float* source, std::uint16_t* destination, std::size_t count);

} // namespace ml
