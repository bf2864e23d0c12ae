#pragma once

#include <cstddef>
#include <string_view>

namespace glimsora {

// The length in bytes of the UTF-8 sequence that starts at `text[at]`; 0 when it is not valid
// (overlong forms, surrogates and code points beyond U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// True when the whole of `text` is valid UTF-8.
bool isValidUTF8(std::string_view text);

} // namespace glimsora
