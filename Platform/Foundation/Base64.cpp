/*
 * Encodes and decodes Base64 in the standard and URL-safe alphabets through two shared helpers:
 * encode, which may add "=" padding, and decodePadded, which accepts only padded text. The
 * URL-safe decoder pads its input itself before handing it over, so both decoders share one strict
 * path that rejects any character outside the alphabet.
 */
#include "Platform/Foundation/Base64.hpp"

#include <array>
#include <cstdint>

namespace foundation {

namespace {

constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlSafeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string text;
    // Four characters per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                    static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[i + 2]);
        // Splits the 24-bit group into four 6-bit alphabet indexes, highest first.
        for (int shift = 18; shift >= 0; shift -= 6) {
            text.push_back(alphabet[(group >> shift) & 0x3F]);
        }
    }
    // One or two leftover bytes give two or three characters. For the single byte 'M' (0x4D),
    // index 19 gives 'T' and index 16 gives 'Q', so the result is "TQ" plus "==" when padded.
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (left == 2) {
            group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        }
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        if (left == 2) {
            text.push_back(alphabet[(group >> 6) & 0x3F]);
        }
        if (pad) {
            text.append(3 - left, '=');
        }
    }
    return text;
}

// Decodes text whose length is a multiple of four, with at most two "=" at its end.
std::optional<std::string> decodePadded(std::string_view text, std::string_view alphabet) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // The reverse table is built on each call. Every byte outside the alphabet, "=" included, maps
    // to -1, so a "=" anywhere but the counted tail fails the lookup.
    std::array<int, 256> values;
    values.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<std::uint8_t>(alphabet[i])] = static_cast<int>(i);
    }
    std::size_t padding = 0;
    // At most two trailing "=" count as padding; a third is read as an ordinary character and
    // rejected. Empty text passes the length check and decodes to an empty string.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    const std::size_t significant = text.size() - padding;
    for (std::size_t i = 0; i < significant; ++i) {
        const int value = values[static_cast<std::uint8_t>(text[i])];
        if (value < 0) {
            return std::nullopt;
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            bytes.push_back(static_cast<char>(group >> 16));
            bytes.push_back(static_cast<char>(group >> 8));
            bytes.push_back(static_cast<char>(group));
            group = 0;
        }
    }
    // After one "=" the last quartet held three characters, 18 bits, and its top 16 give two bytes
    // (shifts 10 and 2). After two "=" its 12 bits give one byte (shift 4). The leftover low bits
    // are discarded.
    if (padding == 1) {
        bytes.push_back(static_cast<char>(group >> 10));
        bytes.push_back(static_cast<char>(group >> 2));
    } else if (padding == 2) {
        bytes.push_back(static_cast<char>(group >> 4));
    }
    return bytes;
}

} // namespace

std::string base64Encoded(std::string_view bytes) {
    return encode(bytes, standardAlphabet, true);
}

std::optional<std::string> base64Decoded(std::string_view text) {
    return decodePadded(text, standardAlphabet);
}

std::string base64URLEncoded(std::string_view bytes) {
    return encode(bytes, urlSafeAlphabet, false);
}

std::optional<std::string> base64URLDecoded(std::string_view text) {
    std::string padded(text);
    // No byte count encodes to a length of 1 mod 4, so such text is refused before any padding is
    // added.
    if (padded.size() % 4 == 1) {
        return std::nullopt;
    }
    // Padding is added only when none is present, and (4 - n % 4) % 4 makes "TQ" into "TQ==". Text
    // that already has a "=" must reach a multiple of four by itself, or decodePadded refuses it.
    if (padded.find('=') == std::string::npos) {
        padded.append((4 - padded.size() % 4) % 4, '=');
    }
    return decodePadded(padded, urlSafeAlphabet);
}

} // namespace foundation
