#pragma once

#include "PallavornCore/Retouch/RetouchSettings.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pallavorn {

// The camera the settings choose. Only `cameraID` comes from the file; the size and rate keep
// their defaults.
struct PallavornCaptureSelection {
    std::optional<std::string> cameraID;
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    double fps = 30.0;

    friend bool operator==(const PallavornCaptureSelection&, const PallavornCaptureSelection&) = default;
};

// The retouch values the settings ask for. Gain, mask bypass and debug mode never come from the
// file.
struct PallavornFilterConfiguration {
    bool enabled = true;
    float clearSkin = 0.75f;
    float eyeBags = 0.25f;
    float wrinkles = 0.65f;
    float teeth = 0.45f;
    float eyeWhite = 0.22f;
    float eyeSharp = 0.25f;
    float gain = 1.0f;
    bool maskBypass = false;
    RetouchDebugMode debugMode = RetouchDebugMode::off;
    float sharpen = 0.0f;
    RetouchTone tone = RetouchTone::natural;
    float perspectiveStrength = 0.55f;

    // The exact lower-case names "warm", "soft", "studio", "window", "presenting"; anything else
    // (absent, "natural", other spellings) is natural.
    static RetouchTone toneFromString(const std::optional<std::string>& name);

    friend bool operator==(const PallavornFilterConfiguration&, const PallavornFilterConfiguration&) = default;
};

// The daemon's reading of the settings file.
struct PallavornControlConfiguration {
    PallavornCaptureSelection capture;
    PallavornFilterConfiguration filter;

    static const PallavornControlConfiguration defaultConfiguration;

    // The configuration the bytes of a settings file describe; never fails: anything unreadable
    // keeps its default.
    static PallavornControlConfiguration decode(std::string_view data);
    // A JSON boolean as itself, a number as "not 0", anything else (or nothing) as `fallback`.
    static bool boolValue(const nlohmann::json* value, bool fallback);

    friend bool operator==(const PallavornControlConfiguration&, const PallavornControlConfiguration&) = default;
};

} // namespace pallavorn
