/*
 * Formats in two passes: vsnprintf first measures on a copied va_list, because reading a va_list
 * uses it up, then writes into a string sized to fit.
 */
#include "Platform/Foundation/StringFormat.hpp"

#include <cstdarg>
#include <cstdio>

namespace foundation {

std::string formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The + 1 counts the terminator vsnprintf writes, which lands in the byte std::string
        // keeps past its end.
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}

} // namespace foundation
