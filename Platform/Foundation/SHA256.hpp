#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace foundation {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// SHA-256 of the contents of the file at `path`, read in pieces, in the same form; throws
// std::system_error when the file cannot be read.
std::string sha256HexOfFile(const std::filesystem::path& path);

} // namespace foundation
