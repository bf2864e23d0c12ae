/*
 * Locale-free ASCII case mapping and edge trimming, done byte by byte.
 */
#include "Platform/Foundation/AsciiText.hpp"

namespace foundation {

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::string asciiUppercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// The result is a view into `text`, valid only while the caller's storage lives. For "  ab " the
// first kept index is 2 and the last is 3, giving length 3 - 2 + 1 = 2. Input made only of trimmed
// characters gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace foundation
