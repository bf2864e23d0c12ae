#include "Platform/Graphics/JPEGDecoder.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <turbojpeg.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace graphics {

namespace {

std::string lastError(void* handle) {
    return tjGetErrorStr2(static_cast<tjhandle>(handle));
}

} // namespace

JPEGDecoder::JPEGDecoder() : handle_(tjInitDecompress()) {
    if (handle_ == nullptr) {
        throw ImageError("libjpeg-turbo could not start a decoder.");
    }
}

JPEGDecoder::~JPEGDecoder() {
    tjDestroy(static_cast<tjhandle>(handle_));
}

JPEGDecoder::Size JPEGDecoder::readSize(std::span<const std::uint8_t> jpeg) {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (jpeg.empty() || tjDecompressHeader3(static_cast<tjhandle>(handle_), jpeg.data(),
                                            static_cast<unsigned long>(jpeg.size()), &width, &height,
                                            &subsampling, &colourspace) != 0) {
        throw ImageError("Not a JPEG image: " + (jpeg.empty() ? std::string("no data") : lastError(handle_)));
    }
    // A header can claim any size; no camera or photo this program reads is larger than this.
    constexpr int maximumDimension = 16384;
    if (width <= 0 || height <= 0 || width > maximumDimension || height > maximumDimension) {
        throw ImageError("JPEG size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range.");
    }
    // Every 8x8 block costs at least a few bits, so even a flat image takes more than a byte per
    // thousand pixels; a header claiming more is damaged data, not an image to allocate for.
    if (static_cast<std::int64_t>(width) * height > static_cast<std::int64_t>(jpeg.size()) * 1024) {
        throw ImageError("A JPEG of " + std::to_string(jpeg.size()) + " bytes cannot hold " + std::to_string(width) +
                         "x" + std::to_string(height) + " pixels.");
    }
    return {width, height};
}

void JPEGDecoder::decodeBGRA(std::span<const std::uint8_t> jpeg, std::uint8_t* destination, int width, int height,
                             std::size_t bytesPerRow) {
    const Size size = readSize(jpeg);
    if (size.width != width || size.height != height) {
        throw ImageError("JPEG is " + std::to_string(size.width) + "x" + std::to_string(size.height) + ", expected " +
                         std::to_string(width) + "x" + std::to_string(height) + ".");
    }
    if (tjDecompress2(static_cast<tjhandle>(handle_), jpeg.data(), static_cast<unsigned long>(jpeg.size()), destination,
                      width, static_cast<int>(bytesPerRow), height, TJPF_BGRA, TJFLAG_FASTDCT) != 0 &&
        tjGetErrorCode(static_cast<tjhandle>(handle_)) == TJERR_FATAL) {
        throw ImageError("Corrupt JPEG image: " + lastError(handle_));
    }
}

Image JPEGDecoder::decodeRGBA(std::span<const std::uint8_t> jpeg) {
    const Size size = readSize(jpeg);
    Image image{size.width, size.height, {}};
    image.rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    if (tjDecompress2(static_cast<tjhandle>(handle_), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                      image.rgba.data(), size.width, size.width * 4, size.height, TJPF_RGBA, 0) != 0 &&
        tjGetErrorCode(static_cast<tjhandle>(handle_)) == TJERR_FATAL) {
        throw ImageError("Corrupt JPEG image: " + lastError(handle_));
    }
    return image;
}

Image readJPEG(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = foundation::readFile(path);
    } catch (const std::system_error& error) {
        throw ImageError(error.what());
    }
    JPEGDecoder decoder;
    return decoder.decodeRGBA({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

} // namespace graphics
