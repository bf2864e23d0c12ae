#pragma once

#include <string>

namespace foundation {

// printf-style formatting into a string.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace foundation
