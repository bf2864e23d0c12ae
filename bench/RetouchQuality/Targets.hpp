#pragma once

#include "bench/RetouchQuality/Classes.hpp"

#include <array>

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
    std::vector<UntouchedClass> untouched;
};

// The retouched frames of a photo: every strength 0, each effect alone at 1.0, the default look.
struct Outputs {
    graphics::Image zero, clearSkin, wrinkles, eyeBags, teeth, eyeSharp, polished;
};

// The settings judged for what they leave alone: clear skin, wrinkles and eye bags at 1.0, and the
// default look.
inline constexpr std::array<const char*, 4> skinSettings = {"clear skin", "wrinkles", "eye bags", "polished"};

// What each skin setting did to a class; empty where the class was too small to judge.
struct ClassFigures {
    std::string name;
    std::size_t pixels = 0;
    std::array<std::optional<ClassChange>, skinSettings.size()> bySetting;
};

// The targets, one to a column of the table: skin-%, L/R, edge%, lines-%, bags-%, teeth+, yellow-%,
// lipGum, ring, fringe, untouched, zero.
inline constexpr std::size_t targetCount = 12;

// The figures of one photo. A figure that does not apply to the photo (no lines, no under-eye
// shadow, no visible teeth) or whose region is too small to judge is empty: its target is not
// judged on the photo.
struct Row {
    std::optional<double> skinDetailRemoved; // %, clear skin 1.0, all skin patches
    std::optional<double> cheekRatio;        // the larger cheek's removed share over the smaller's
    double edgesKept = 0;               // %, clear skin 1.0, brows, lids, lips, nostrils, strong edges
    std::optional<double> linesRemoved; // %, wrinkles 1.0
    std::optional<double> bagsRemoved;  // %, eye bags 1.0: of the shadow below the lower lids
    std::optional<double> teethLuma;    // levels, teeth 1.0
    std::optional<double> teethYellowRemoved; // %
    std::optional<int> lipsGums;        // p99 change of lips and gums at teeth 1.0
    std::optional<double> irisRingDarkening; // levels, eye sharpening 1.0: how much darker the iris edge's darkest got
    std::optional<double> irisFringe;        // levels, eye sharpening 1.0: p99 chroma change around the iris
    std::vector<ClassFigures> untouched; // what the skin settings did to each class they must leave alone
    bool zeroExact = false;

    // Each target's verdict, in the table's order: met, missed, or nothing where it was not judged.
    std::array<std::optional<bool>, targetCount> verdicts() const;
    std::size_t targetsJudged() const;
    std::size_t targetsMet() const;
    // Every target judged on the photo, and met: a target not judged is not met.
    bool meetsEveryTarget() const;
    // The largest 99th percentile of change over the judged classes and settings; nothing when
    // no class was judged.
    std::optional<int> worstUntouched() const;
};

Row measure(const Sitting& sitting, const Outputs& outputs);

void printTableHeader();
void printRow(const Sitting& sitting, const Row& row);
// Each class's figures under each skin setting: p99 change and the share of pixels moving.
void printUntouched(const Row& row);
void printTargets();

// The measuring regions tinted over the photo: skin patches green, features, non-skin and folds red,
// wrinkle areas blue, eye bags and teeth yellow, upper cheeks and gums cyan.
graphics::Image regionOverlay(const Sitting& sitting);
// The classes the skin settings must leave alone, each tinted its own colour (classOverlay's
// comment names them).
graphics::Image classOverlay(const Sitting& sitting);

} // namespace quality
