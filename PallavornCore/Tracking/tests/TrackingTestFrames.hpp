/*
 * Builds frames for the tracking tests. paintedFrame fills an RGBA image from a per-pixel BGR
 * function and converts it with makeBGRAPixelBuffer, and storedPixel reads one pixel's four stored
 * bytes back under a read-only lock. photoFrame turns a sample JPEG photo into a BGRA,
 * one-component or bi-planar 4:2:0 buffer, optionally with reduced contrast.
 */
#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

// Small BGRA frames painted by a function of the pixel position, and their pixels read back.
namespace tracking_test {

using namespace pallavorn;

using BGR = std::array<std::uint8_t, 3>;

template <typename Paint>
video::PixelBufferRef paintedFrame(int width, int height, Paint paint) {
    // The size is multiplied in size_t so width * height * 4 cannot overflow int.
    graphics::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const BGR bgr = paint(x, y);
            std::uint8_t* rgba = image.pixel(x, y);
            // The image is stored R, G, B, A, so the painted B, G, R triple is reversed on the way
            // in.
            rgba[0] = bgr[2];
            rgba[1] = bgr[1];
            rgba[2] = bgr[0];
            rgba[3] = 255;
        }
    }
    return graphics::makeBGRAPixelBuffer(image);
}

// The four bytes of pixel (x, y) as stored, B, G, R, A for a BGRA buffer.
inline std::array<std::uint8_t, 4> storedPixel(video::PixelBuffer& buffer, int x, int y) {
    // The lock is held only while the four bytes are copied out; the returned array owns its copy.
    const video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
    const std::uint8_t* p = lock.data<const std::uint8_t>() + static_cast<std::size_t>(y) * buffer.bytesPerRow() +
                            static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The photo in a camera format: grey for one-component frames, BT.601 4:2:0 of video or full
// range for the bi-planar ones. `faintness` divides its contrast about mid-grey.
inline video::PixelBufferRef photoFrame(video::OSType format, int faintness = 1) {
    graphics::Image photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    for (std::size_t i = 0; i < photo.rgba.size(); ++i) {
        if (i % 4 != 3) {
            // Only colour bytes are scaled, so alpha, every fourth byte, is kept. With faintness
            // 2, byte 0 becomes 128 + (-128) / 2 = 64 and byte 255 becomes 128 + 127 / 2 = 191.
            photo.rgba[i] = static_cast<std::uint8_t>(128 + (photo.rgba[i] - 128) / faintness);
        }
    }
    if (format == video::kPixelFormat32BGRA) {
        return graphics::makeBGRAPixelBuffer(photo);
    }
    // Other formats are written by hand: luma goes to plane 0, and the interleaved Cb, Cr pairs go
    // to plane 1 when it has an address.
    auto frame = video::PixelBuffer::create(photo.width, photo.height, format).buffer;
    const video::PixelBufferLock lock(*frame);
    const bool videoRange = format == video::kPixelFormat420YpCbCr8BiPlanarVideoRange;
    auto* luma = static_cast<std::uint8_t*>(frame->baseAddressOfPlane(0));
    auto* chroma = static_cast<std::uint8_t*>(frame->baseAddressOfPlane(1));
    // Adding 0.5 before truncation rounds to nearest, and the clamp keeps results in 0..255.
    const auto byte = [](float value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); };
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
            const std::uint8_t* rgb = photo.pixel(x, y);
            const float r = rgb[0], g = rgb[1], b = rgb[2];
            // BT.601 luma weights. Video range then maps 0..255 to 16..235 through 16 + Y * 219 /
            // 255.
            const float yFull = 0.299f * r + 0.587f * g + 0.114f * b;
            luma[static_cast<std::size_t>(y) * frame->bytesPerRowOfPlane(0) + static_cast<std::size_t>(x)] =
                byte(videoRange ? 16 + yFull * 219 / 255 : yFull);
            // One chroma pair per 2 x 2 block, taken from its top-left pixel. Each pair spans two
            // bytes for two pixels, so its byte offset within the row equals x.
            if (chroma != nullptr && x % 2 == 0 && y % 2 == 0) {
                // Video range narrows the chroma swing around 128 to 224 / 255 of full range.
                const float scale = videoRange ? 224.0f / 255 : 1.0f;
                std::uint8_t* pair = chroma + static_cast<std::size_t>(y / 2) * frame->bytesPerRowOfPlane(1) +
                                     static_cast<std::size_t>(x);
                pair[0] = byte(128 + scale * (b - yFull) * 0.564f);
                pair[1] = byte(128 + scale * (r - yFull) * 0.713f);
            }
        }
    }
    return frame;
}

} // namespace tracking_test
