/*
 * Checks how FilterSettings map onto the library's RetouchSettings and how strengths snap to
 * portrait-lens levels. It also checks the contents and order of the preset tables and the strict
 * JSON coding of the settings record in both directions.
 */
#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace glimsora;
using pallavorn::RetouchDebugMode;
using pallavorn::RetouchTone;

TEST(FilterSettings, NativeSettingsOfTheDefaultsAreThePolishedLook) {
    // A default filter is enabled, with quality none and tone natural. So bypass is false, sharpen
    // is 0 and the tone is natural; the field of view is 0 in every case.
    const auto native = FilterSettings{}.nativeSettings();
    const pallavorn::RetouchSettings expected{
        .clearSkin = 0.75f, .eyeBags = 0.25f, .wrinkles = 0.65f, .teeth = 0.45f, .eyeWhite = 0.22f,
        .eyeSharp = 0.25f, .gain = 1.0f, .sharpen = 0.0f, .tone = RetouchTone::natural,
        .perspectiveStrength = 0.55f, .perspectiveFOVDegrees = 0.0f, .maskBypass = false, .bypass = false,
        .debugMode = RetouchDebugMode::off,
    };
    EXPECT_EQ(native, expected);
}

TEST(FilterSettings, NativeSettingsCopyValuesAndMapChoices) {
    FilterSettings filter;
    filter.enabled = false;
    filter.clearSkin = 1.7f; // not sanitised: passed on unchanged
    filter.quality = QualityPresetId::balanced;
    filter.tone = ToneId::window;
    filter.debugMode = VcamRetouchDebugMode::montage;
    filter.maskBypass = true;
    const auto native = filter.nativeSettings();
    EXPECT_TRUE(native.bypass);
    EXPECT_FLOAT_EQ(native.clearSkin, 1.7f);
    EXPECT_FLOAT_EQ(native.wrinkles, 0.65f) << "a disabled filter keeps its strengths";
    EXPECT_FLOAT_EQ(native.sharpen, 0.6f);
    EXPECT_EQ(native.tone, RetouchTone::window);
    EXPECT_EQ(native.debugMode, RetouchDebugMode::montage);
    EXPECT_TRUE(native.maskBypass);

    const std::pair<QualityPresetId, float> sharpening[] = {
        {QualityPresetId::none, 0.0f}, {QualityPresetId::subtle, 0.3f},
        {QualityPresetId::balanced, 0.6f}, {QualityPresetId::crisp, 1.0f}};
    for (const auto& [quality, amount] : sharpening) {
        filter.quality = quality;
        // Exact equality holds because nativeSettings passes sharpenAmount's literal on unchanged.
        EXPECT_EQ(filter.nativeSettings().sharpen, amount) << rawValue(quality);
    }
    for (const ToneId tone : allCases<ToneId>()) {
        filter.tone = tone;
        // Compares by name, so this holds only while caseName spells each library tone the way
        // rawValue spells the matching ToneId.
        EXPECT_EQ(pallavorn::caseName(filter.nativeSettings().tone), rawValue(tone));
    }
}

TEST(PortraitLensLevel, NearestLevelPrefersTheLowerOnTies) {
    // 0.15 lies between off (0) and light (0.3) and goes to off. 0.425 and 0.775 lie between the
    // next pairs and go to the lower level, while 0.8 is already nearer strong. Out-of-range
    // values snap to the end levels, and NaN gives off.
    const std::pair<float, PortraitLensLevel> cases[] = {
        {0.15f, PortraitLensLevel::off},     {0.3f, PortraitLensLevel::light},
        {0.425f, PortraitLensLevel::light},  {0.55f, PortraitLensLevel::medium},
        {0.775f, PortraitLensLevel::medium}, {0.8f, PortraitLensLevel::strong},
        {2.0f, PortraitLensLevel::strong},   {-1.0f, PortraitLensLevel::off},
        {std::nanf(""), PortraitLensLevel::off},
    };
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(nearestPortraitLensLevel(value), level) << value;
    }
    // The default perspective strength, 0.55, is exactly medium's strength.
    EXPECT_EQ(nearestPortraitLensLevel(VcamControlSettings::defaults().filter.perspectiveStrength),
              PortraitLensLevel::medium);
}

TEST(Presets, TablesHoldTheirRowsInOrder) {
    const auto& looks = glimsoraLookPresets();
    ASSERT_EQ(looks.size(), 4u);
    EXPECT_EQ(looks[0].label, "None");
    // The None look holds no strengths; Studio sets all six, with eyeBags at 0.
    EXPECT_TRUE(looks[0].values.empty());
    EXPECT_EQ(looks[3].label, "Studio");
    ASSERT_EQ(looks[3].values.size(), 6u);
    EXPECT_EQ(looks[3].values.at(FilterControlKey::eyeBags), 0.0f);
    EXPECT_EQ(findLookPreset(LookPresetId::custom), nullptr);
    EXPECT_EQ(findLookPreset(LookPresetId::natural), &looks[1]);

    // The default record is exactly the Polished row.
    const auto& polished = *findLookPreset(LookPresetId::polished);
    const auto& filter = VcamControlSettings::defaults().filter;
    const float defaults[] = {filter.clearSkin, filter.eyeBags, filter.wrinkles,
                              filter.teeth,     filter.eyeWhite, filter.eyeSharp};
    // Pairs the i-th case of allCases with the i-th default, so both lists must stay in the order
    // clearSkin, eyeBags, wrinkles, teeth, eyeWhite, eyeSharp.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(polished.values.at(allCases<FilterControlKey>()[i]), defaults[i]);
    }

    EXPECT_EQ(glimsoraSharpenPresets()[0].detail, "No extra sharpening \u2014 your camera's native detail.");
    EXPECT_EQ(glimsoraTonePresets()[4].id, ToneId::window);
    // The window tone is shown to the user as "Fresh".
    EXPECT_EQ(glimsoraTonePresets()[4].label, "Fresh");
}

TEST(VcamControlSettingsCoding, WritesOptionalKeysOnlyWhenPresentAndReadsBackEqual) {
    const auto json = toJSON(VcamControlSettings::defaults());
    // No camera gives an empty source object, and no save time gives no updatedAt key.
    EXPECT_EQ(json.at("source"), nlohmann::json::object());
    EXPECT_FALSE(json.contains("updatedAt"));
    EXPECT_EQ(json.at("filter").size(), 13u);
    // 0.22f is written as 0.22, not as its longer double expansion.
    EXPECT_EQ(json.at("filter").at("eyeWhite").dump(), "0.22") << "floats are written in their shortest form";
    EXPECT_EQ(vcamControlSettingsFromJSON(json), VcamControlSettings::defaults());

    VcamControlSettings saved = VcamControlSettings::defaults();
    saved.source.cameraId = "cam-1";
    saved.updatedAt = "2026-03-01T09:30:05Z";
    // A float computed by arithmetic rather than written as a literal must still read back equal
    // after passing through text.
    saved.filter.teeth = 0.1f + 0.2f;
    EXPECT_EQ(vcamControlSettingsFromJSON(nlohmann::json::parse(toJSON(saved).dump())), saved);
    VcamControlSettings unsaved = saved;
    unsaved.updatedAt = std::nullopt;
    // updatedAt takes part in equality.
    EXPECT_NE(saved, unsaved);
}

TEST(VcamControlSettingsCoding, StrictReadingRefusesIncompleteOrMistypedJSON) {
    const auto valid = toJSON(VcamControlSettings::defaults());
    // Copies the valid JSON for each entry, so every broken document is one edit away from a
    // readable one.
    const auto edited = [&](auto edit) {
        auto json = valid;
        edit(json);
        return json;
    };
    // Each entry breaks one rule: missing gain, missing schemaVersion, a number for a bool, text
    // for a float, 1e39 beyond the float range, a raw value in the wrong case, a source that is
    // not an object, a numeric cameraId, and a top-level array.
    const nlohmann::json broken[] = {
        edited([](auto& j) { j["filter"].erase("gain"); }),
        edited([](auto& j) { j.erase("schemaVersion"); }),
        edited([](auto& j) { j["filter"]["enabled"] = 1; }),
        edited([](auto& j) { j["filter"]["clearSkin"] = "0.5"; }),
        edited([](auto& j) { j["filter"]["clearSkin"] = 1e39; }),
        edited([](auto& j) { j["lookPreset"] = "Studio"; }),
        edited([](auto& j) { j["source"] = "cam"; }),
        edited([](auto& j) { j["source"]["cameraId"] = 7; }),
        nlohmann::json::array(),
    };
    for (const auto& json : broken) {
        EXPECT_THROW(vcamControlSettingsFromJSON(json), DecodingError) << json.dump();
    }
}

TEST(VcamControlSettingsCoding, RefusesToWriteNonFiniteNumbers) {
    VcamControlSettings settings;
    settings.filter.gain = std::numeric_limits<float>::infinity();
    EXPECT_THROW(toJSON(settings), EncodingError);
    // gain is reset before the NaN case, so the second throw comes from perspectiveStrength alone.
    settings.filter.gain = 1;
    settings.filter.perspectiveStrength = std::nanf("");
    EXPECT_THROW(toJSON(settings), EncodingError);
}
