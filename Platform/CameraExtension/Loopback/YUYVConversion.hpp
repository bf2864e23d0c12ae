#pragma once

#include <cstddef>
#include <cstdint>

namespace vcam::loopback {

// Converts BGRA to packed 4:2:2 YUYV (bytes Y0 U Y1 V per pixel pair), BT.601 limited range, as
// video-call apps expect from a webcam:
//   Y = 16 + (66 R + 129 G + 25 B + 128) >> 8, for each pixel;
//   U = 128 + (-38 R - 74 G + 112 B + 256) >> 9, V = 128 + (112 R - 94 G - 18 B + 256) >> 9,
//   where R, G and B are the sums over the pair.
// `width` must be even; alpha is ignored.
void convertBGRAToYUYV(const std::uint8_t* bgra, std::size_t bgraBytesPerRow, std::uint8_t* yuyv,
                       std::size_t yuyvBytesPerRow, int width, int height);

// Fills a YUYV image with black (Y 16, U and V 128).
void fillYUYVBlack(std::uint8_t* yuyv, std::size_t yuyvBytesPerRow, int width, int height);

} // namespace vcam::loopback
