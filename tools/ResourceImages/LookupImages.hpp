#pragma once

#include "Platform/Graphics/Image.hpp"

#include "PallavornCore/Retouch/RetouchSettings.hpp"

// The lookup and tone images of the retouch renderer, from the formulas in LookupImages.cpp.
namespace resource_images {

// "lookup", 256 x 2, RGBA. The renderer stores its rows bottom-up, so the file's last row is
// the kernels' row 0: the whitened brightness 1 - (1 - L)^1.6 (red), the eye-white weight by
// brightness smoothstep(0.28, 0.55, L) (green) and by saturation 1 - smoothstep(0.18, 0.5, S)
// (blue). The file's first row is the kernels' row 1: the sharpening weight by brightness
// 1 - 0.7 smoothstep(0.65, 1, L) in red, green and blue. Column i stands for L or S = i / 255.
graphics::Image makeLookup();

// "tone_<name>", a 32 x 32 x 32 colour table as 32 slices side by side (1024 x 32): pixel
// (r + 32 b, g) holds the look's output for the input colour (r, g, b) / 31.
graphics::Image makeToneTable(pallavorn::RetouchTone tone);

} // namespace resource_images
