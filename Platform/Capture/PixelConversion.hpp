#pragma once

#include <cstddef>
#include <cstdint>

// Conversion of camera pixel layouts to 8-bit BGRA, and scaling of BGRA images.
namespace capture {

struct BGRAView {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

struct ConstBGRAView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

// Cameras send BT.601 YCbCr, usually with luma in 16-235 ("video" range); JPEG uses 0-255.
enum class YCbCrRange { video, full };

// Packed 4:2:2, bytes Y0 U Y1 V per pixel pair; the destination's size is the image's.
void convertYUYVToBGRA(const std::uint8_t* source, std::size_t sourceBytesPerRow, YCbCrRange range,
                       BGRAView destination);

// 4:2:0 with a luma plane and a plane of interleaved U V pairs at half the size in both directions.
void convertNV12ToBGRA(const std::uint8_t* luma, std::size_t lumaBytesPerRow, const std::uint8_t* chroma,
                       std::size_t chromaBytesPerRow, YCbCrRange range, BGRAView destination);

// Scales `source` with bilinear filtering to fill all of `destination` without distortion: when
// the aspect ratios differ, the overflow is cut off equally on both sides. `mirrored` flips the
// result left to right.
void resampleBGRA(ConstBGRAView source, BGRAView destination, bool mirrored);

// Copies rows of the same size.
void copyBGRA(ConstBGRAView source, BGRAView destination);

} // namespace capture
