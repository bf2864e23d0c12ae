/*
 * Makes random version 4 UUID text from sixteen bytes of OpenSSL's generator, and checks whether
 * text has the canonical 8-4-4-4-12 form.
 */
#include "Platform/Foundation/UUID.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <openssl/rand.h>
#include <stdexcept>

namespace foundation {

std::string makeUUIDString() {
    std::array<std::uint8_t, 16> bytes{};
    // A failing generator throws, rather than return an ID built from unset bytes.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system random generator is unavailable.");
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    // Room for the 36 characters plus the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool isUUIDString(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Hex digits of either case pass, so the lower-case form is accepted too. The cast keeps
        // bytes above 0x7F from reaching isxdigit as negative values.
        if (dashPosition ? c != '-' : !std::isxdigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace foundation
