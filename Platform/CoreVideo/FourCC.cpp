/*
 * Unpacks a packed four-character code into a four-character string, highest byte first, reversing
 * fourCC's packing.
 */
#include "Platform/CoreVideo/FourCC.hpp"

namespace video {

std::string fourCCText(OSType code) {
    return std::string{static_cast<char>((code >> 24) & 0xFF), static_cast<char>((code >> 16) & 0xFF),
                       static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}

} // namespace video
