// Fuzz driver: one raw camera frame converted to BGRA as the capture output does.
//
// Input: byte 0 the layout (YUYV, NV12, motion JPEG, JPEG, BGRA, or an unknown one), bytes 1-2 and
// 3-4 the negotiated width and height (little-endian), bytes 5-12 the bytes per row, byte 13 flags
// (1 mirrored, 2 full-range, 4 scale to the requested size), bytes 14 and 15 the requested width
// and height; the rest is the frame's data.

#include "Platform/Capture/FrameConverter.hpp"

#include <cstddef>
#include <cstdint>

namespace {

std::uint64_t littleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t headerSize = 16;
    if (size < headerSize) {
        return 0;
    }
    static constexpr video::OSType layouts[] = {capture::kMediaSubTypeYUYV, capture::kMediaSubTypeNV12,
                                                capture::kMediaSubTypeMJPEG, capture::kMediaSubTypeJPEG,
                                                capture::kMediaSubTypeBGRA, video::fourCC("H264")};
    capture::RawFrame frame;
    frame.pixelFormat = layouts[data[0] % std::size(layouts)];
    frame.width = static_cast<int>(littleEndian(data + 1, 2));
    frame.height = static_cast<int>(littleEndian(data + 3, 2));
    frame.bytesPerRow = static_cast<std::size_t>(littleEndian(data + 5, 8));
    frame.fullRangeYCbCr = (data[13] & 2) != 0;
    frame.bytes = {data + headerSize, size - headerSize};
    const bool compressed = frame.pixelFormat == capture::kMediaSubTypeMJPEG || frame.pixelFormat == capture::kMediaSubTypeJPEG;
    // A JPEG may rightly fill all of a large negotiated size from a few bytes; keep runs small.
    if (compressed && std::int64_t{frame.width} * frame.height > (std::int64_t{1} << 22)) {
        return 0;
    }
    const bool scaled = (data[13] & 4) != 0;
    capture::FrameConverter converter;
    try {
        converter.convert(frame, scaled ? data[14] : 0, scaled ? data[15] : 0, (data[13] & 1) != 0);
    } catch (const graphics::ImageError&) {
        // Refusing a damaged frame is the expected outcome.
    }
    return 0;
}
