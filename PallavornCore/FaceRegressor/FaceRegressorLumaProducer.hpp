#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The packed luma descriptor: a 360 x 640 grey image (row-major, one byte a pixel, laid out like a
// 90 x 640 four-channel image) decimated from the top-left 720 x 1280 pixels of a frame by fixed
// row and column maps, each output pixel taking one of its two source rows and columns.
namespace pallavorn::FaceRegressorLumaProducer {

inline constexpr double lumaWeightRed = 0.298822;
inline constexpr double lumaWeightGreen = 0.586815;
inline constexpr double lumaWeightBlue = 0.114363;
inline constexpr int sourceWidth = 720;
inline constexpr int sourceHeight = 1280;
inline constexpr int descriptorColumns = 360;
inline constexpr int descriptorRows = 640;
inline constexpr int descriptorRowBytes = 360;

// Source row of each descriptor row (2i or 2i + 1) and source column of each descriptor column
// (2j or 2j + 1).
const std::array<int, descriptorRows>& rowMap();
const std::array<int, descriptorColumns>& columnMap();

// From a BGRA or RGBA frame of at least 720 x 1280. Throws FaceRegressorPatchSamplerError:
// another format, no readable pixels, or a smaller frame.
std::vector<std::uint8_t> makeLumaDescriptor(video::PixelBuffer& pixelBuffer);

// From raw pixel memory with the given channel offsets inside each pixel. Throws
// FaceRegressorPatchSamplerError for no memory or a frame below 720 x 1280, and
// std::invalid_argument for channel offsets outside a pixel or rows too short for 720 pixels.
std::vector<std::uint8_t> makeLumaDescriptor(const std::uint8_t* pixels, int width, int height,
                                             std::size_t bytesPerRow, int bytesPerPixel, int redOffset,
                                             int greenOffset, int blueOffset);

// From tightly packed RGBA bytes. Throws FaceRegressorPatchSamplerError::invalidPixelBufferSize
// for a frame below 720 x 1280 or fewer than width x height x 4 bytes.
std::vector<std::uint8_t> makeLumaDescriptorRGBA(const std::vector<std::uint8_t>& bytes, int width, int height);

// The weighted luma of one pixel, rounded half away from zero, clamped to 0..255.
std::uint8_t lumaByte(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

} // namespace pallavorn::FaceRegressorLumaProducer
