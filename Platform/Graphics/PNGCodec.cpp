#include "Platform/Graphics/PNGCodec.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <memory>

namespace graphics {

namespace {

// No image this program reads comes near these: resources are at most 1024 pixels a side.
constexpr std::size_t maximumFileSize = std::size_t{64} << 20;
constexpr png_uint_32 maximumSide = 16384;
constexpr std::uint64_t maximumPixels = std::uint64_t{1} << 26;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::filesystem::path& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (!file) {
        throw ImageError("Cannot open " + path.string());
    }
    return file;
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24 |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 | static_cast<unsigned char>(bytes[at + 3]);
}

// libpng allocates a whole chunk before reading it, whatever the file holds: a short file naming a
// text chunk of a gigabyte would cost that much. Image data is read in pieces, so only the other
// chunks must fit in what follows them; a cut-off chunk list is left for libpng to report.
void checkChunkLengths(const std::string& bytes, const std::filesystem::path& path) {
    constexpr std::size_t signatureBytes = 8;
    constexpr std::size_t lengthAndTypeBytes = 8;
    constexpr std::size_t checksumBytes = 4;
    std::size_t at = signatureBytes;
    while (at + lengthAndTypeBytes <= bytes.size()) {
        const std::uint64_t length = bigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        const std::uint64_t rest = bytes.size() - at - lengthAndTypeBytes;
        if (type != "IDAT" && length > rest) {
            throw ImageError("PNG chunk \"" + type + "\" of " + path.string() + " claims " + std::to_string(length) +
                             " bytes, more than the file holds.");
        }
        at += lengthAndTypeBytes + static_cast<std::size_t>(std::min(length + checksumBytes, rest));
    }
}

} // namespace

Image readPNG(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = foundation::readFile(path, maximumFileSize);
    } catch (const std::system_error& error) {
        throw ImageError(error.what());
    }
    checkChunkLengths(bytes, path);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        throw ImageError("Not a readable PNG: " + path.string() + " (" + png.message + ")");
    }
    // The header can claim any size: check it before allocating for it.
    const std::uint64_t pixels = std::uint64_t{png.width} * png.height;
    // Even at one bit per pixel each row holds a filter byte and width / 8 bytes, and deflate
    // expands its input at most 1032 times: a file too short for its rows is damaged.
    const std::uint64_t leastRowData = std::uint64_t{png.height} * (1 + (std::uint64_t{png.width} + 7) / 8);
    if (png.width > maximumSide || png.height > maximumSide || pixels > maximumPixels ||
        leastRowData > std::uint64_t{bytes.size()} * 1032) {
        png_image_free(&png);
        throw ImageError("PNG size " + std::to_string(png.width) + "x" + std::to_string(png.height) + " of " +
                         path.string() + " is out of range or larger than its data.");
    }
    png.format = PNG_FORMAT_RGBA;
    Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw ImageError("Cannot decode " + path.string() + " (" + message + ")");
    }
    return image;
}

void writePNG(const Image& image, const std::filesystem::path& path) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        throw ImageError("Cannot write an empty or inconsistent image to " + path.string());
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    File file = openFile(path, "wb");
    if (!png_image_write_to_stdio(&png, file.get(), 0, image.rgba.data(), 0, nullptr)) {
        throw ImageError("Cannot write " + path.string() + " (" + png.message + ")");
    }
}

} // namespace graphics
