#pragma once

#include "bench/RetouchQuality/Figures.hpp"
#include "Platform/Graphics/Image.hpp"

#include <filesystem>
#include <string>
#include <vector>

// The quality benchmark's evaluation set: real portraits (fetched into the cache, as
// bench/Portraits/SOURCES.md says) and variants made from them for the cases no photo shows well.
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
    bool tuned = true; // whether the retouch was tuned on the photo
};

// The photos the retouch was tuned on, their variants, then the faces it was not tuned on.
std::vector<Entry> evaluationSet();

// Fetches the photos of the set missing from the cache (scripts/fetch-portraits); false when
// some are still missing.
bool fetchMissing(const std::vector<Entry>& entries);

// A photo of the set, JPEG or PNG.
graphics::Image readPhoto(const std::filesystem::path& file);

// A camera frame of the photo: scaled toward the frame's height (enlarged at most 1.25 times),
// centred on grey.
graphics::Image cameraFrame(const graphics::Image& photo, int width, int height);

// The variant of a frame; `teeth` says which pixels show teeth (only the yellow variant reads it).
graphics::Image makeVariant(const graphics::Image& frame, Variant variant, const quality::Mask& teeth);

} // namespace portraits
