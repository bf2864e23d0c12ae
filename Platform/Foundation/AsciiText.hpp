#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Case mapping of the ASCII letters only; every other byte is kept. Unlike std::tolower and
// std::toupper it does not follow the C locale, which a Qt program sets from the user's: in a
// Turkish locale std::toupper('i') stays 'i', so "invalid_grant" would never match
// "INVALID_GRANT".
std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);

// The ASCII white space that std::isspace knows in the "C" locale.
inline constexpr std::string_view asciiWhitespace = " \t\n\v\f\r";

// `text` without the `characters` at either end.
std::string_view trimmed(std::string_view text, std::string_view characters = asciiWhitespace);

} // namespace foundation
