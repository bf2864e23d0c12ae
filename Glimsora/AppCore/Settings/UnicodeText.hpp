#pragma once

#include <string_view>

namespace glimsora {

// True when UTF-8 `text` is empty or holds only Unicode white space and line breaks (the
// separators of categories Zs, Zl and Zp, the controls U+0009 to U+000D and U+0085). Bytes that
// are not valid UTF-8 count as other characters.
bool isBlank(std::string_view text);

} // namespace glimsora
