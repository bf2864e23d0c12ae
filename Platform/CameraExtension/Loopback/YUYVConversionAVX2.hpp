#pragma once

namespace vcam::loopback {

#if defined(__x86_64__)
// Converts the leading pixels of a row in blocks of 16 with AVX2 and returns how many it did.
// Call only when the processor has AVX2.
int convertRowAVX2(const unsigned char* bgra, unsigned char* yuyv, int width);
#endif

} // namespace vcam::loopback
