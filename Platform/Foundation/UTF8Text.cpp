#include "Platform/Foundation/UTF8Text.hpp"

#include "Platform/Foundation/StringFormat.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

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

// The format characters (Unicode's general category Cf, as of Unicode 15): invisible, yet they
// join, hide or reorder the text around them. Among them the bidirectional marks, embeddings,
// overrides and isolates (an override makes a name read backwards, so that it can pass for
// another) and the zero-width spaces and joiners (a name that looks like another).
constexpr std::array<std::pair<char32_t, char32_t>, 21> formatCharacterRanges = {{
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

bool isFormatCharacter(char32_t character) {
    return std::any_of(formatCharacterRanges.begin(), formatCharacterRanges.end(),
                       [&](const auto& range) { return character >= range.first && character <= range.second; });
}

// C1 controls, the format characters, and the line and paragraph separators, which end a line
// in an editor or a terminal that follows Unicode.
bool isEscapedBeyondASCII(char32_t character) {
    return (character >= 0x80 && character < 0xA0) || character == 0x2028 || character == 0x2029 ||
           isFormatCharacter(character);
}

// The escape of the one character or stray byte at `text[at]`, or nothing when it stays as it is;
// `length` gets the bytes it takes.
std::optional<std::string> escapeAt(std::string_view text, std::size_t at, std::size_t& length) {
    length = utf8SequenceLength(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 0) {
        length = 1;
        return formatString("\\x%02x", lead);
    }
    if (length > 1) {
        const char32_t character = decodedCharacter(text.substr(at, length));
        if (!isEscapedBeyondASCII(character)) {
            return std::nullopt;
        }
        return character > 0xFFFF ? formatString("\\U%08x", static_cast<unsigned>(character))
                                  : formatString("\\u%04x", static_cast<unsigned>(character));
    }
    switch (lead) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    default:
        if (lead >= 0x20 && lead != 0x7F) {
            return std::nullopt;
        }
        return formatString("\\x%02x", lead);
    }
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
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        const std::optional<std::string> escape = escapeAt(text, at, length);
        escaped += escape ? std::string_view(*escape) : text.substr(at, length);
    }
    return escaped;
}

std::string_view prefixEscapingWithin(std::string_view text, std::size_t maximumCharacters) {
    std::size_t at = 0;
    for (std::size_t characters = 0, length = 0; at < text.size(); at += length) {
        const std::optional<std::string> escape = escapeAt(text, at, length);
        characters += escape ? escape->size() : 1;
        if (characters > maximumCharacters) {
            break;
        }
    }
    return text.substr(0, at);
}

std::string_view utf8Prefix(std::string_view text, std::size_t maximumCharacters) {
    std::size_t at = 0;
    for (std::size_t characters = 0; characters < maximumCharacters && at < text.size(); ++characters) {
        at += std::max<std::size_t>(utf8SequenceLength(text, at), 1);
    }
    return text.substr(0, at);
}

} // namespace foundation
