#include "Platform/Graphics/PNGCodec.hpp"

#include <png.h>

#include <cstdio>
#include <memory>

namespace graphics {

namespace {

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

} // namespace

Image readPNG(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    File file = openFile(path, "rb");
    if (!png_image_begin_read_from_stdio(&png, file.get())) {
        throw ImageError("Not a readable PNG: " + path.string() + " (" + png.message + ")");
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
