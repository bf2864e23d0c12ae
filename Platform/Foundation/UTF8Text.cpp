#include "Platform/Foundation/UTF8Text.hpp"

#include "Platform/Foundation/StringFormat.hpp"

#include <algorithm>

namespace foundation {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The character of one valid sequence of two to four bytes.
char32_t decodedCharacter(std::string_view sequence) {
    char32_t value = static_cast<unsigned char>(sequence[0]) & (0x7F >> sequence.size());
    for (std::size_t index = 1; index < sequence.size(); ++index) {
        value = value << 6 | (static_cast<unsigned char>(sequence[index]) & 0x3F);
    }
    return value;
}

// C1 controls, and what ends a line or reorders the text around it in an editor or a terminal
// that follows Unicode: the line and paragraph separators, and the bidirectional marks,
// embeddings, overrides and isolates (an override makes a name read backwards, so that it can
// pass for another).
bool isEscapedBeyondASCII(char32_t character) {
    return (character >= 0x80 && character < 0xA0) || character == 0x061C || character == 0x200E ||
           character == 0x200F || (character >= 0x2028 && character <= 0x202E) ||
           (character >= 0x2066 && character <= 0x2069);
}

} // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (next & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return value < minimum || value > 0x10FFFF || surrogate ? 0 : length;
}

bool isValidUTF8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string replacingInvalidUTF8(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            repaired += replacementCharacter;
            ++at;
        } else {
            repaired += text.substr(at, length);
            at += length;
        }
    }
    return repaired;
}

std::string escapingControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            escaped += formatString("\\x%02x", lead);
            ++at;
            continue;
        }
        const std::string_view sequence = text.substr(at, length);
        at += length;
        if (length > 1) {
            const char32_t character = decodedCharacter(sequence);
            if (isEscapedBeyondASCII(character)) {
                escaped += formatString("\\u%04x", static_cast<unsigned>(character));
            } else {
                escaped += sequence;
            }
        } else if (lead >= 0x20 && lead != 0x7F && lead != '\\') {
            escaped += sequence;
        } else if (lead == '\n') {
            escaped += "\\n";
        } else if (lead == '\r') {
            escaped += "\\r";
        } else if (lead == '\t') {
            escaped += "\\t";
        } else if (lead == '\\') {
            escaped += "\\\\";
        } else {
            escaped += formatString("\\x%02x", lead);
        }
    }
    return escaped;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maximumCharacters) {
    std::size_t at = 0;
    for (std::size_t characters = 0; characters < maximumCharacters && at < text.size(); ++characters) {
        at += std::max<std::size_t>(utf8SequenceLength(text, at), 1);
    }
    return text.substr(0, at);
}

} // namespace foundation
