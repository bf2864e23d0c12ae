#pragma once

#include "Platform/Graphics/Image.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace graphics {

// Decodes baseline and progressive JPEG (including the motion-JPEG frames of webcams) with
// libjpeg-turbo. One decoder per thread; it keeps its working state between images.
class JPEGDecoder {
public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    JPEGDecoder();
    ~JPEGDecoder();
    JPEGDecoder(const JPEGDecoder&) = delete;
    JPEGDecoder& operator=(const JPEGDecoder&) = delete;

    // The image size from the JPEG header; throws ImageError when the data is not a JPEG.
    Size readSize(std::span<const std::uint8_t> jpeg);

    // Decodes into `width` x `height` BGRA pixels at `destination` with rows `bytesPerRow` apart.
    // The size must be the header's; throws ImageError on corrupt data.
    void decodeBGRA(std::span<const std::uint8_t> jpeg, std::uint8_t* destination, int width, int height,
                    std::size_t bytesPerRow);

    Image decodeRGBA(std::span<const std::uint8_t> jpeg);

private:
    void* handle_;
};

// Reads a JPEG file as an RGBA image; throws ImageError.
Image readJPEG(const std::filesystem::path& path);

} // namespace graphics
