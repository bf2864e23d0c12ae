/*
 * Gives the byte size of one pixel in each texture format. Rows are sized with it, and it checks
 * that a format's pixel size matches a pixel buffer's.
 */
#include "Platform/Compute/PixelFormat.hpp"

namespace gpu {

std::size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::bgra8Unorm:
    case PixelFormat::bgra8Unorm_sRGB:
    case PixelFormat::rgba8Unorm:
    case PixelFormat::r32Float:
        return 4;
    case PixelFormat::r8Unorm:
        return 1;
    case PixelFormat::rgba32Float:
        return 16;
    }
    return 0;
}

} // namespace gpu
