/*
 * Decides whether UTF-8 text is blank by decoding it one code point at a time and testing each
 * against a fixed set of white-space and line-break code points; the first undecodable or other
 * code point ends the scan with false.
 */
#include "Glimsora/AppCore/Settings/UnicodeText.hpp"

#include <cstdint>
#include <optional>

namespace glimsora {

namespace {

bool isWhiteSpaceOrLineBreak(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point at `text[position]` and advances past it; nothing for an invalid or
// overlong sequence.
std::optional<char32_t> decodeUTF8(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<std::uint8_t>(text[position]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the text, such as a lone "\xC2", is invalid.
    if (position + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[position + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused: "\xC0\xA0" builds 0x20, below the 0x80 a two-byte form needs.
    if (value < smallestOfLength[length]) return std::nullopt;
    position += length;
    return value;
}

} // namespace

bool isBlank(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        const auto codePoint = decodeUTF8(text, position);
        // On failure `position` has not moved, so returning here is also what keeps the loop from
        // spinning.
        if (!codePoint || !isWhiteSpaceOrLineBreak(*codePoint)) {
            return false;
        }
    }
    return true;
}

} // namespace glimsora
