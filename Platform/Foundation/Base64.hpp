#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Base64 of RFC 4648 over bytes held in a std::string.

// Standard alphabet with "=" padding.
std::string base64Encoded(std::string_view bytes);
// Strict: the standard alphabet, "=" padding up to a multiple of four characters, nothing else
// (no white space, no line breaks). Nothing for any other text.
std::optional<std::string> base64Decoded(std::string_view text);

// The URL-safe alphabet ("-" and "_" for "+" and "/"), without padding.
std::string base64URLEncoded(std::string_view bytes);
// The URL-safe alphabet; the "=" padding may be present or left out.
std::optional<std::string> base64URLDecoded(std::string_view text);

} // namespace foundation
