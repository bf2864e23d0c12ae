#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that comes from outside (program names, back-end answers) as valid UTF-8, so that every
// JSON writer and log line can take it.
namespace foundation {

// The length in bytes of the valid UTF-8 sequence that starts at `text[at]`; 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// True when the whole of `text` is valid UTF-8.
bool isValidUTF8(std::string_view text);

// `text` with every byte that starts no valid sequence replaced by U+FFFD.
std::string replacingInvalidUTF8(std::string_view text);

// `text` as one line of printable text for a log: line breaks, tabs and every other control
// character (C0, DEL, C1) as C-style escapes ("\n", "\x1b", "\u009b"), the line and paragraph
// separators and every invisible format character (Unicode's Cf: bidirectional controls,
// zero-width spaces and joiners and the like) likewise ("\u2028", "\u202e", "\U000e0041"), each
// byte that starts no valid sequence as "\xNN", and a backslash doubled, so that no name or answer
// from another program can start a line of its own, drive a terminal, hide in the text or turn
// the text around it backwards.
std::string escapingControlCharacters(std::string_view text);

// The longest start of `text`, in whole sequences, whose escaped form (above) has at most
// `maximumCharacters` characters: what a log line keeps of a name cut to that length once
// escaped, so that a name of characters that each escape to several cannot make the line longer.
std::string_view prefixEscapingWithin(std::string_view text, std::size_t maximumCharacters);

// The first `maximumCharacters` characters of valid UTF-8 text, whole sequences only.
std::string_view utf8Prefix(std::string_view text, std::size_t maximumCharacters);

} // namespace foundation
