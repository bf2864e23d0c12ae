#pragma once

#include "Platform/Graphics/Image.hpp"

#include <filesystem>

namespace graphics {

// Reads a PNG of any colour type and bit depth as 8-bit RGBA (grey copied to red, green and blue;
// opaque when the file has no alpha). Throws ImageError.
Image readPNG(const std::filesystem::path& path);

// Writes an 8-bit RGBA PNG. Throws ImageError.
void writePNG(const Image& image, const std::filesystem::path& path);

} // namespace graphics
