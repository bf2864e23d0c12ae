#pragma once

#include "bench/RetouchQualityFigures.hpp"

#include <optional>
#include <string>

// The quality targets of the retouch and their figures on one photo of the evaluation set.
namespace quality {

// A photo's frame on the road: the frame, the mesh the road found in it and the regions measured.
struct Sitting {
    Sitting(std::string name, graphics::Image input, const pallavorn::FaceMesh& mesh);

    std::string name;
    graphics::Image input;
    Plane inputLuma;
    FaceRegions regions;
};

// The retouched frames of a photo: every strength 0, each effect alone at 1.0, the default look.
struct Outputs {
    graphics::Image zero, clearSkin, wrinkles, eyeBags, teeth, eyeSharp, polished;
};

// The figures of one photo. A figure that does not apply to the photo (no lines, no under-eye
// shadow, no visible teeth) is empty.
struct Row {
    double skinDetailRemoved = 0;       // %, clear skin 1.0, all skin patches
    double cheekRatio = 1;              // the larger cheek's removed share over the smaller's
    double edgesKept = 0;               // %, clear skin 1.0, brows, lids, lips, nostrils, strong edges
    std::optional<double> linesRemoved; // %, wrinkles 1.0
    std::optional<double> bagsRemoved;  // %, eye bags 1.0: of the shadow below the lower lids
    std::optional<double> teethLuma;    // levels, teeth 1.0
    std::optional<double> teethYellowRemoved; // %
    std::optional<int> lipsGums;        // p99 change of lips and gums at teeth 1.0
    double irisRingDarkening = 0;       // levels, eye sharpening 1.0: how much darker the iris edge's darkest got
    double irisFringe = 0;              // levels, eye sharpening 1.0: p99 chroma change around the iris
    int outside = 0;                    // p99 change outside each effect's subject, worst of the four settings
    bool zeroExact = false;

    bool meetsEveryTarget() const;
};

Row measure(const Sitting& sitting, const Outputs& outputs);

void printTableHeader();
void printRow(const Sitting& sitting, const Row& row);
void printTargets();

// The measuring regions tinted over the photo: skin patches green, features and non-skin red,
// wrinkle areas blue, eye bags and teeth yellow, upper cheeks and gums cyan.
graphics::Image regionOverlay(const Sitting& sitting);

} // namespace quality
