/*
 * Checks the sanitizer against a table of JSON inputs, each paired with the edits that turn the
 * default record into the expected one, along with the fallback time and the blank-text test
 * behind the camera id. Since "{}" must give exactly the defaults, every fallback in the sanitizer
 * has to equal VcamControlSettings::defaults().
 */
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"
#include "Glimsora/AppCore/Settings/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace glimsora;

namespace {

struct Case {
    // Parsed with nlohmann::json::parse, so it must be valid JSON; a syntax error throws out of
    // the test.
    const char* json;
    // How the expected record differs from the defaults.
    std::function<void(VcamControlSettings&)> expect;
};

// The pair the sanitizer forces together whenever "enabled" reads false or the look is "none".
void disabled(VcamControlSettings& s) {
    s.filter.enabled = false;
    s.lookPreset = LookPresetId::none;
}

} // namespace

TEST(SettingsSanitizer, ReadsEveryKeyTolerantly) {
    const Case cases[] = {
        // Not an object at all, or an object with nothing usable.
        {"{}", [](auto&) {}},
        {"[1, 2]", [](auto&) {}},
        {"3", [](auto&) {}},
        {"null", [](auto&) {}},
        {R"({"source": "cam", "filter": [1], "schemaVersion": 7, "extra": {"x": 1}})", [](auto&) {}},
        // The pair "enabled" and "lookPreset".
        {R"({"lookPreset": "studio", "filter": {"enabled": false}})", disabled},
        {R"({"lookPreset": "none", "filter": {"enabled": true}})", disabled},
        {R"({"lookPreset": "Studio"})", [](auto&) {}},
        {R"({"lookPreset": "custom"})", [](auto& s) { s.lookPreset = LookPresetId::custom; }},
        {R"({"filter": {"enabled": 0}})", disabled},
        {R"({"filter": {"enabled": 2}})", [](auto&) {}},
        {R"({"filter": {"enabled": 0.5}})", [](auto&) {}},
        {R"({"filter": {"enabled": "false"}})", [](auto&) {}},
        // Strengths: clamped, booleans as 1 and 0, strings and float overflow refused.
        {R"({"filter": {"clearSkin": 1.5, "eyeBags": -0.2, "wrinkles": true, "teeth": false}})",
         [](auto& s) {
             // 1.5 and -0.2 clamp into [0, 1]; true and false read as 1 and 0.
             s.filter.clearSkin = 1;
             s.filter.eyeBags = 0;
             s.filter.wrinkles = 1;
             s.filter.teeth = 0;
         }},
        {R"({"filter": {"clearSkin": "0.5", "eyeWhite": 1e39, "eyeSharp": -1e300, "perspectiveStrength": null}})",
         [](auto&) {}},
        {R"({"filter": {"eyeWhite": 18446744073709551615, "eyeSharp": 0.5}})",
         [](auto& s) {
             // 18446744073709551615 is finite and below the float maximum, so it is read and
             // clamped to 1, unlike 1e39 in the case before.
             s.filter.eyeWhite = 1;
             s.filter.eyeSharp = 0.5f;
         }},
        {R"({"filter": {"gain": 3}})", [](auto& s) { s.filter.gain = 2; }},
        {R"({"filter": {"gain": 1.5, "perspectiveStrength": 0.3}})",
         [](auto& s) {
             // Gain alone has the range [0, 2], so 1.5 stays as given.
             s.filter.gain = 1.5f;
             s.filter.perspectiveStrength = 0.3f;
         }},
        // The camera: blank text is none, other text is kept with its spaces.
        {R"({"source": {"cameraId": ""}})", [](auto&) {}},
        {R"({"source": {"cameraId": "  \n\u00a0\u3000"}})", [](auto&) {}},
        {R"({"source": {"cameraId": " cam 1 "}})", [](auto& s) { s.source.cameraId = " cam 1 "; }},
        {R"({"source": {"cameraId": 7}})", [](auto&) {}},
        // Diagnostics.
        {R"({"filter": {"debugMode": "montage", "maskBypass": 1}})",
         [](auto& s) {
             // maskBypass 1 reads as true because numbers count as "not zero"; "Montage" in the
             // next case is not a known name and keeps the default.
             s.filter.debugMode = VcamRetouchDebugMode::montage;
             s.filter.maskBypass = true;
         }},
        {R"({"filter": {"debugMode": "Montage"}})", [](auto&) {}},
        // Quality and its legacy keys.
        {R"({"filter": {"quality": "crisp", "sharpen": 0}})", [](auto& s) { s.filter.quality = QualityPresetId::crisp; }},
        {R"({"filter": {"quality": "sharp", "denoiseEnabled": true}})", [](auto&) {}},
        {R"({"filter": {"sharpen": 0.2}})", [](auto& s) { s.filter.quality = QualityPresetId::balanced; }},
        {R"({"filter": {"sharpen": -1}})", [](auto&) {}},
        {R"({"filter": {"sharpen": "1"}})", [](auto&) {}},
        {R"({"filter": {"sharpen": 1e39}})", [](auto&) {}},
        {R"({"filter": {"quality": 3, "enhanceEnabled": true}})",
         [](auto& s) { s.filter.quality = QualityPresetId::balanced; }},
        {R"({"filter": {"denoiseEnabled": 1}})", [](auto& s) { s.filter.quality = QualityPresetId::balanced; }},
        // Tone.
        {R"({"filter": {"tone": "sepia"}})", [](auto&) {}},
        {R"({"filter": {"tone": "presenting"}})", [](auto& s) { s.filter.tone = ToneId::presenting; }},
        // The time stamp: any string wins over the fallback.
        {R"({"updatedAt": ""})", [](auto& s) { s.updatedAt = ""; }},
        {R"({"updatedAt": "2026-03-01T09:30:05Z"})", [](auto& s) { s.updatedAt = "2026-03-01T09:30:05Z"; }},
    };
    for (const auto& c : cases) {
        VcamControlSettings expected = VcamControlSettings::defaults();
        c.expect(expected);
        // No fallback time is given, so updatedAt comes out as nullopt unless the input holds a
        // string; the streamed JSON names the failing case.
        EXPECT_EQ(SettingsSanitizer::sanitizeJSONObject(nlohmann::json::parse(c.json), std::nullopt), expected)
            << c.json;
    }
}

TEST(SettingsSanitizer, UsesTheFallbackTimeOnlyWithoutAStringUpdatedAt) {
    VcamControlSettings expected = VcamControlSettings::defaults();
    expected.updatedAt = "fallback";
    // A null value is not an object and reads as an empty one, so only the fallback time differs
    // from the defaults.
    EXPECT_EQ(SettingsSanitizer::sanitizeJSONObject(nlohmann::json(), "fallback"), expected);
    // A number under updatedAt is ignored, which leaves the fallback.
    EXPECT_EQ(SettingsSanitizer::sanitizeJSONObject(nlohmann::json::parse(R"({"updatedAt": 5})"), "fallback"), expected);
    expected.updatedAt = "stored";
    EXPECT_EQ(SettingsSanitizer::sanitizeJSONObject(nlohmann::json::parse(R"({"updatedAt": "stored"})"), "fallback"),
              expected);
}

TEST(UnicodeText, BlankMeansOnlyWhiteSpaceAndLineBreaks) {
    // Each string decodes only to code points in the white-space set; the empty string passes
    // because the decoding loop never runs.
    for (const char* blank : {"", " ", "\t\r\n\v\f", "\xC2\x85\xC2\xA0", "\xE2\x80\xA8\xE2\x80\x83\xE3\x80\x80"}) {
        EXPECT_TRUE(isBlank(blank)) << blank;
    }
    // A zero-width space is a format character, not white space; broken UTF-8 is not blank.
    for (const char* text : {" x ", "\xE2\x80\x8B", "\xC2", "\xC0\xA0", "\xFF"}) {
        // The last three fail in decoding: "\xC2" is cut short, "\xC0\xA0" is overlong and "\xFF"
        // is no lead byte.
        EXPECT_FALSE(isBlank(text)) << text;
    }
}
