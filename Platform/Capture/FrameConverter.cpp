/*
 * Converts one raw device frame into a BGRA pixel buffer at a requested size, optionally mirrored.
 * convert first works out the source size, from the JPEG header or from the frame's own fields
 * after checking its bytes, so nothing is allocated for a damaged frame. It then takes a buffer
 * from a pool kept while the size stays the same. A frame at its own size and unmirrored is
 * converted straight into the buffer; otherwise it is converted into a scratch image at source
 * size and resampled, except BGRA, which is resampled from the frame's bytes directly.
 */
#include "Platform/Capture/FrameConverter.hpp"

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/Foundation/StringFormat.hpp"

#include <string>

namespace capture {

namespace {

using graphics::ImageError;

// No camera delivers frames larger than this a side; a frame or header that claims more is damaged.
constexpr int maximumSide = 16384;

[[noreturn]] void sizeOverflows(const RawFrame& frame) {
    throw ImageError(foundation::formatString("A %dx%d frame with rows of %zu bytes is too large.", frame.width,
                                              frame.height, frame.bytesPerRow));
}

// The bytes from the first row's start to the end of the last row's pixels.
std::size_t requiredBytes(const RawFrame& frame, std::size_t rowBytes, int rows) {
    std::size_t bytes = 0;
    // The last row needs only its pixels, not its padding: 480 rows of 2560 bytes each with 2560
    // pixel bytes need 2560 × 479 + 2560 = 1,228,800; zero rows need nothing.
    if (rows > 0 && (__builtin_mul_overflow(frame.bytesPerRow, static_cast<std::size_t>(rows - 1), &bytes) ||
                     __builtin_add_overflow(bytes, rowBytes, &bytes))) {
        sizeOverflows(frame);
    }
    return bytes;
}

void requireBytes(const RawFrame& frame, std::size_t needed) {
    if (frame.bytes.size() < needed) {
        throw ImageError(foundation::formatString("A %dx%d frame holds %zu bytes, fewer than the %zu it needs.",
                                                  frame.width, frame.height, frame.bytes.size(), needed));
    }
}

YCbCrRange rangeOf(const RawFrame& frame) {
    return frame.fullRangeYCbCr ? YCbCrRange::full : YCbCrRange::video;
}

ConstBGRAView bgraSource(const RawFrame& frame) {
    // Four bytes a pixel: a 640-wide frame needs rows of at least 2560 bytes.
    const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
    if (frame.bytesPerRow < rowBytes) {
        throw ImageError("A BGRA frame's rows are shorter than its width.");
    }
    requireBytes(frame, requiredBytes(frame, rowBytes, frame.height));
    return {frame.bytes.data(), frame.width, frame.height, frame.bytesPerRow};
}

// Where an NV12 frame's chroma plane starts.
std::size_t nv12LumaBytes(const RawFrame& frame) {
    // The luma plane has `height` rows at the frame's row stride; 640×480 with rows of 640 bytes
    // puts the chroma plane at byte 307,200.
    return requiredBytes(frame, frame.bytesPerRow, frame.height);
}

// Throws ImageError when an uncompressed frame's rows are shorter than its width or its bytes
// fewer than its rows need.
void checkRawFrame(const RawFrame& frame) {
    switch (frame.pixelFormat) {
    case kMediaSubTypeYUYV: {
        // Each four bytes carry two pixels, and an odd width rounds up: 641 pixels need 321 × 4 =
        // 1284 bytes a row.
        const std::size_t rowBytes = static_cast<std::size_t>((frame.width + 1) / 2) * 4;
        if (frame.bytesPerRow < rowBytes) {
            throw ImageError("A YUYV frame's rows are shorter than its width.");
        }
        requireBytes(frame, requiredBytes(frame, rowBytes, frame.height));
        return;
    }
    case kMediaSubTypeNV12: {
        // Chroma pairs cover two pixels, so an odd width still needs a whole pair per row.
        const std::size_t rowBytes = static_cast<std::size_t>((frame.width + 1) / 2) * 2;
        if (frame.bytesPerRow < rowBytes) {
            throw ImageError("An NV12 frame's rows are shorter than its width.");
        }
        // The chroma plane has half as many rows, rounded up; 640×480 with rows of 640 bytes needs
        // 307,200 + 153,600 = 460,800 bytes.
        std::size_t totalBytes = 0;
        if (__builtin_add_overflow(nv12LumaBytes(frame), requiredBytes(frame, rowBytes, (frame.height + 1) / 2),
                                   &totalBytes)) {
            sizeOverflows(frame);
        }
        requireBytes(frame, totalBytes);
        return;
    }
    case kMediaSubTypeBGRA:
        bgraSource(frame);
        return;
    // MJPEG and JPEG never get here, as sourceSize returns for them before checking.
    default:
        throw ImageError("Frames in the layout " + video::fourCCText(frame.pixelFormat) + " cannot be converted.");
    }
}

} // namespace

video::PixelBufferRef FrameConverter::convert(const RawFrame& frame, int width, int height, bool mirrored) {
    const SourceSize source = sourceSize(frame);
    // One side left at zero or below makes both sides the source's: 0×720 on a 1280×720 camera
    // gives 1280×720.
    if (width <= 0 || height <= 0) {
        width = source.width;
        height = source.height;
    }
    video::PixelBufferRef buffer = makeBuffer(width, height);
    // The buffer stays locked for writing until it is returned.
    video::PixelBufferLock lock(*buffer);
    const BGRAView destination{lock.data<std::uint8_t>(), width, height, buffer->bytesPerRow()};

    if (width == source.width && height == source.height && !mirrored) {
        convertAtSourceSize(frame, destination);
        return buffer;
    }
    // BGRA needs no conversion first, so it is resampled straight from the frame without the
    // scratch image.
    if (frame.pixelFormat == kMediaSubTypeBGRA) {
        resampleBGRA(bgraSource(frame), destination, mirrored);
        return buffer;
    }
    const std::size_t scratchRow = static_cast<std::size_t>(source.width) * 4;
    // The scratch image is kept between calls and only grows or shrinks to the current source
    // size.
    scratch_.resize(scratchRow * static_cast<std::size_t>(source.height));
    convertAtSourceSize(frame, BGRAView{scratch_.data(), source.width, source.height, scratchRow});
    resampleBGRA(ConstBGRAView{scratch_.data(), source.width, source.height, scratchRow}, destination, mirrored);
    return buffer;
}

FrameConverter::SourceSize FrameConverter::sourceSize(const RawFrame& frame) {
    if (frame.pixelFormat == kMediaSubTypeMJPEG || frame.pixelFormat == kMediaSubTypeJPEG) {
        // The header is what counts: a camera may send a size other than the one it was set to,
        // but never more pixels than that format holds, and nothing is allocated for a claim
        // beyond it.
        const auto size = decoder_.readSize(frame.bytes);
        // The product is taken in 64 bits so two large sides cannot overflow it.
        const auto pixels = static_cast<std::int64_t>(size.width) * size.height;
        // Only the pixel count is compared: on a 1280×720 format a 1920×1080 header throws, while
        // 720×1280 passes; a format without a size skips the check.
        if (frame.width > 0 && frame.height > 0 && pixels > static_cast<std::int64_t>(frame.width) * frame.height) {
            throw ImageError(foundation::formatString("A JPEG frame of %dx%d claims more than its %dx%d format.",
                                                      size.width, size.height, frame.width, frame.height));
        }
        return {size.width, size.height};
    }
    if (frame.width <= 0 || frame.height <= 0) {
        throw ImageError("A frame without a size cannot be converted.");
    }
    if (frame.width > maximumSide || frame.height > maximumSide) {
        sizeOverflows(frame);
    }
    // The frame must hold what its size says before anything is allocated for it.
    checkRawFrame(frame);
    return {frame.width, frame.height};
}

void FrameConverter::convertAtSourceSize(const RawFrame& frame, BGRAView destination) {
    // The destination must be at source size; resizing and mirroring are left to convert.
    switch (frame.pixelFormat) {
    case kMediaSubTypeYUYV:
        convertYUYVToBGRA(frame.bytes.data(), frame.bytesPerRow, rangeOf(frame), destination);
        return;
    case kMediaSubTypeNV12:
        // The chroma plane follows the luma plane and uses the same row stride.
        convertNV12ToBGRA(frame.bytes.data(), frame.bytesPerRow, frame.bytes.data() + nv12LumaBytes(frame),
                          frame.bytesPerRow, rangeOf(frame), destination);
        return;
    case kMediaSubTypeMJPEG:
    case kMediaSubTypeJPEG:
        decoder_.decodeBGRA(frame.bytes, destination.pixels, destination.width, destination.height,
                            destination.bytesPerRow);
        return;
    case kMediaSubTypeBGRA:
        copyBGRA(bgraSource(frame), destination);
        return;
    default:
        throw ImageError("Frames in the layout " + video::fourCCText(frame.pixelFormat) + " cannot be converted.");
    }
}

video::PixelBufferRef FrameConverter::makeBuffer(int width, int height) {
    // The pool is replaced only when the size changes, so a run of frames at one size reuses its
    // buffers.
    if (!pool_ || pool_->attributes().width != width || pool_->attributes().height != height) {
        auto creation = video::PixelBufferPool::create({width, height, video::kPixelFormat32BGRA, 0});
        if (creation.status != video::kCVReturnSuccess) {
            throw ImageError(foundation::formatString("No %dx%d BGRA buffers (status %d).", width, height,
                                                      creation.status));
        }
        pool_ = std::move(creation.pool);
    }
    auto creation = pool_->createPixelBuffer();
    if (creation.status != video::kCVReturnSuccess) {
        throw ImageError(foundation::formatString("No %dx%d BGRA buffer (status %d).", width, height, creation.status));
    }
    return std::move(creation.buffer);
}

} // namespace capture
