#pragma once

#include "bench/RetouchQuality/Figures.hpp"
#include "Platform/Graphics/Image.hpp"

#include <filesystem>
#include <string>
#include <vector>

// The quality benchmark's evaluation set: real portraits (bench/Portraits, SOURCES.md says where
// each comes from) and variants made from them for the cases no photo shows well.
namespace portraits {

enum class Variant {
    asShot,
    yellowTeeth, // the teeth tinted toward yellow
    coolLight,   // bluer light, a little darker
    warmDimLight // redder light, one stop darker
};

struct Entry {
    std::string name;
    std::filesystem::path file;
    Variant variant = Variant::asShot;
};

// The photos, then the variants.
std::vector<Entry> evaluationSet();

// A camera frame of the photo: scaled toward the frame's height (enlarged at most 1.25 times),
// centred on grey.
graphics::Image cameraFrame(const graphics::Image& photo, int width, int height);

// The variant of a frame; `teeth` says which pixels show teeth (only the yellow variant reads it).
graphics::Image makeVariant(const graphics::Image& frame, Variant variant, const quality::Mask& teeth);

} // namespace portraits
