#pragma once

#include "bench/RetouchQuality/Figures.hpp"

#include <optional>
#include <string>
#include <vector>

// What the skin effects must leave alone, judged class by class: a lid line of a few hundred
// pixels lost among a million background pixels would read as untouched at any quantile.
namespace quality {

struct UntouchedClass {
    std::string name;
    Mask pixels;
};

// The classes of a face, from its mesh and the colours of the unretouched frame: inside the eyes,
// lashes and the lid line, brows, lips, hair and fringe, beard and the band around the face.
std::vector<UntouchedClass> untouchedClasses(const pallavorn::FaceMesh& mesh, const FaceRegions& regions,
                                             const graphics::Image& input);

// A class of fewer pixels is not judged: its 99th percentile would be one of a handful of pixels.
constexpr std::size_t leastJudgedPixels = 200;
// A pixel moves when a channel changes by more than this many levels.
constexpr int movedLevels = 3;

struct ClassChange {
    int p99 = 0;           // levels, the largest channel change's 99th percentile
    double movedShare = 0; // %, of the class's pixels moving more than movedLevels
};

// What the retouch did to a class; nothing when the class is too small to judge.
std::optional<ClassChange> judgeClass(const graphics::Image& before, const graphics::Image& after, const Mask& pixels);

} // namespace quality
