#pragma once

#include <cstddef>

// What the skin and teeth models' outputs mean to the renderer.
//
// Both fields are row-major grids of cells with four float channels each (channel fastest):
// value(x, y, c) = field[(y * width + x) * 4 + c]. Every channel is an amount in 0..1 (the
// renderer clamps); an all-zero field changes nothing.
//
// Skin field: 40 x 64 cells over the 320 x 512 face crop, one cell per 8 x 8 crop pixels, sampled
// bilinearly at crop-pixel centres. The skin model receives the condition vector
// (clearSkin, eyeBags, wrinkles, wrinkles) and scales each channel by its element, so the user's
// strengths are already in the field; the renderer multiplies by `gain` only.
//   channel 0  blemishes: how much of the mid-frequency band (spots, redness, uneven texture) to
//              replace by the edge-aware smooth layer, keeping fine pores.
//   channel 1  under-eye: how much to lift the under-eye shadow toward the surrounding skin's
//              brightness and colour.
//   channel 2  fine lines: how much to soften thin, line-shaped detail (crow's feet, forehead).
//   channel 3  deep folds: how much to soften broad creases (nasolabial folds), low frequencies.
//
// Teeth field: 128 x 128 cells over the 128 x 128 mouth crop, one cell per pixel. The teeth model
// takes no settings; the renderer multiplies by the `teeth` strength and by `gain`, the overall
// strength of every effect.
//   channel 0  teeth: how likely the pixel shows teeth (0 lips, gums, tongue and skin).
//   channel 1  yellow: how much of the pixel's yellow cast to remove (toward neutral white).
//   channel 2  lift: how much to brighten the pixel.
//   channel 3  unused, 0.
namespace pallavorn::RetouchFieldContract {

inline constexpr int skinFieldWidth = 40;
inline constexpr int skinFieldHeight = 64;
inline constexpr int teethFieldWidth = 128;
inline constexpr int teethFieldHeight = 128;
inline constexpr int channelCount = 4;

enum SkinChannel : int { blemishes = 0, underEye = 1, fineLines = 2, deepFolds = 3 };
enum TeethChannel : int { teeth = 0, yellow = 1, lift = 2 };

constexpr std::size_t valueIndex(int width, int x, int y, int channel) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
               channelCount +
           static_cast<std::size_t>(channel);
}

} // namespace pallavorn::RetouchFieldContract
