#pragma once

#include "Glimsora/AppCore/Model/SettingsEnums.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace glimsora {

// The camera choice: the preferred real camera's identifier (a CameraDevice id), or none.
struct SourceSettings {
    std::optional<std::string> cameraId;

    friend bool operator==(const SourceSettings&, const SourceSettings&) = default;
};

// The retouch choices. The record checks no range; the sanitiser clamps what it reads.
struct FilterSettings {
    bool enabled = true;
    float clearSkin = 0.75f;
    float eyeBags = 0.25f;
    float wrinkles = 0.65f;
    float teeth = 0.45f;
    float eyeWhite = 0.22f;
    float eyeSharp = 0.25f;
    float gain = 1.0f;
    bool maskBypass = false;
    VcamRetouchDebugMode debugMode = VcamRetouchDebugMode::off;
    QualityPresetId quality = QualityPresetId::none;
    ToneId tone = ToneId::natural;
    float perspectiveStrength = 0.55f;

    // The library's per-frame controls for these choices, values copied as they are.
    pallavorn::RetouchSettings nativeSettings() const;

    friend bool operator==(const FilterSettings&, const FilterSettings&) = default;
};

// The application's settings record and the content of the settings file.
struct VcamControlSettings {
    static constexpr std::int64_t currentSchemaVersion = 2;

    std::int64_t schemaVersion = currentSchemaVersion;
    SourceSettings source;
    LookPresetId lookPreset = LookPresetId::polished;
    FilterSettings filter;
    // ISO 8601 time of the last save; none until the record is saved.
    std::optional<std::string> updatedAt;

    // The Polished look with retouching on, no camera, never saved.
    static const VcamControlSettings& defaults();

    // Sets what the user never chooses to its fixed values: schema version 2, gain 1, mask bypass
    // off and debug mode off.
    void forceFixedValues();

    friend bool operator==(const VcamControlSettings&, const VcamControlSettings&) = default;
};

// The sharpening amount of a quality level: 0, 0.3, 0.6 or 1.
float sharpenAmount(QualityPresetId quality);

// JSON coding. Writing leaves out an absent "updatedAt" and "cameraId" and throws EncodingError
// for a float that is not finite. Reading is strict (every other key required, exact types and
// raw values) and throws DecodingError; settings files and cloud documents are read through the
// tolerant SettingsSanitizer instead.
nlohmann::json toJSON(const SourceSettings& source);
nlohmann::json toJSON(const FilterSettings& filter);
nlohmann::json toJSON(const VcamControlSettings& settings);
SourceSettings sourceSettingsFromJSON(const nlohmann::json& json);
FilterSettings filterSettingsFromJSON(const nlohmann::json& json);
VcamControlSettings vcamControlSettingsFromJSON(const nlohmann::json& json);

} // namespace glimsora
