#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pallavorn {

// An RGBA image of the library bundle: 8 bits per channel, rows top to bottom.
struct BundledImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// One channel of a bundled PNG image ("Resources/<name>.png", else "<name>.png" at the bundle
// root), as the renderer's masks use it.
struct SkinMaskAsset {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> red; // width x height values of the chosen channel, rows top to bottom

    // Channel `channel` (clamped to 0...3) of the image. Throws RetouchError::shaderLibraryUnavailable
    // with "<name>.png resource not found." or "Could not decode <file name>.".
    static SkinMaskAsset loadBundled(const std::string& name, int channel);

    // The whole image; the same errors.
    static BundledImage loadBundledRGBA(const std::string& name);
};

} // namespace pallavorn
