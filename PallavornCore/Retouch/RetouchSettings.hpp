#pragma once

#include <array>
#include <optional>

namespace pallavorn {

// The colour looks; each but `natural` names its lookup image "tone_<case name>".
enum class RetouchTone : int {
    natural = 0,
    warm = 1,
    soft = 2,
    studio = 3,
    window = 4,
    presenting = 5,
};

inline constexpr std::array<RetouchTone, 6> allRetouchTones{
    RetouchTone::natural, RetouchTone::warm, RetouchTone::soft,
    RetouchTone::studio,  RetouchTone::window, RetouchTone::presenting,
};

constexpr int rawValue(RetouchTone tone) { return static_cast<int>(tone); }
std::optional<RetouchTone> retouchToneFromRawValue(int rawValue);
const char* caseName(RetouchTone tone);
constexpr bool appliesGrade(RetouchTone tone) { return tone != RetouchTone::natural; }

enum class RetouchDebugMode {
    off,
    montage, // the output is replaced by a diagnostic montage of the stages
};

// The per-frame effect controls. The library uses the values as given and clamps only where an
// effect says so (sharpening, perspective strength).
struct RetouchSettings {
    float clearSkin;
    float eyeBags;
    float wrinkles;
    float teeth;
    float eyeWhite;
    float eyeSharp;
    float gain;
    float sharpen;
    RetouchTone tone;
    float perspectiveStrength;
    float perspectiveFOVDegrees;
    bool maskBypass;
    bool bypass;
    RetouchDebugMode debugMode;

    bool qualityActive() const { return sharpen > 0; }
    bool gradeActive() const { return tone != RetouchTone::natural && debugMode == RetouchDebugMode::off; }

    friend bool operator==(const RetouchSettings&, const RetouchSettings&) = default;
};

} // namespace pallavorn
