#pragma once

#include <cstdint>
#include <string>

namespace video {

using OSType = std::uint32_t;

// A four-character code as Core Video writes it: the first character in the most significant
// byte, so 'BGRA' is 0x42475241.
constexpr OSType fourCC(const char (&code)[5]) {
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

// The four characters of a code, most significant byte first (unprintable bytes included).
std::string fourCCText(OSType code);

// Pixel formats used by the system.
inline constexpr OSType kPixelFormat32BGRA = fourCC("BGRA");
inline constexpr OSType kPixelFormat32RGBA = fourCC("RGBA");
inline constexpr OSType kPixelFormatOneComponent8 = fourCC("L008");
inline constexpr OSType kPixelFormatOneComponent32Float = fourCC("L00f");
inline constexpr OSType kPixelFormat128RGBAFloat = fourCC("RGfA");
inline constexpr OSType kPixelFormat422YpCbCr8_yuvs = fourCC("yuvs"); // YUYV byte order
inline constexpr OSType kPixelFormat420YpCbCr8BiPlanarVideoRange = fourCC("420v");
inline constexpr OSType kPixelFormat420YpCbCr8BiPlanarFullRange = fourCC("420f");

} // namespace video
