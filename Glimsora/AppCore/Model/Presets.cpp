/*
 * Holds the look, sharpen and tone tables as function-local statics. Each is built on its first
 * call and returned by reference, so its rows, and any pointer into them, last for the rest of the
 * program. Each look row gets its six strengths from a helper that fills a map keyed by
 * FilterControlKey. findLookPreset searches that same static table, so the pointer it returns
 * points at a row of glimsoraLookPresets().
 */
#include "Glimsora/AppCore/Model/Presets.hpp"

#include <algorithm>

namespace glimsora {

namespace {

// Arguments are positional and must stay in key order: in the Studio row the second argument,
// 0.0f, becomes eyeBags. Every look built through this helper therefore has all six keys.
std::map<FilterControlKey, float> strengths(float clearSkin, float eyeBags, float wrinkles, float teeth,
                                            float eyeWhite, float eyeSharp) {
    return {
        {FilterControlKey::clearSkin, clearSkin}, {FilterControlKey::eyeBags, eyeBags},
        {FilterControlKey::wrinkles, wrinkles},   {FilterControlKey::teeth, teeth},
        {FilterControlKey::eyeWhite, eyeWhite},   {FilterControlKey::eyeSharp, eyeSharp},
    };
}

} // namespace

const std::vector<LookPreset>& glimsoraLookPresets() {
    // The None row has an empty map. The Polished row's six values equal the FilterSettings
    // defaults, which the model tests compare key by key.
    static const std::vector<LookPreset> table{
        {LookPresetId::none, "None", "No retouching \u2014 your camera, untouched.", {}},
        {LookPresetId::natural, "Natural", "Light skin smoothing with subtle teeth and eye polish.",
         strengths(0.45f, 0.15f, 0.35f, 0.20f, 0.10f, 0.12f)},
        {LookPresetId::polished, "Polished", "Balanced retouching for daily calls and recordings.",
         strengths(0.75f, 0.25f, 0.65f, 0.45f, 0.22f, 0.25f)},
        {LookPresetId::studio, "Studio", "Presentation-ready polish that still reads natural.",
         strengths(1.0f, 0.0f, 1.0f, 0.80f, 0.30f, 0.35f)},
    };
    return table;
}

const std::vector<SharpenPreset>& glimsoraSharpenPresets() {
    // Labels are display text and differ from raw values: subtle is shown as "Light" and crisp as
    // "Strong".
    static const std::vector<SharpenPreset> table{
        {QualityPresetId::none, "Off", "No extra sharpening \u2014 your camera's native detail."},
        {QualityPresetId::subtle, "Light", "A gentle lift in detail that stays invisible."},
        {QualityPresetId::balanced, "Medium", "Crisper detail for most cameras and lighting."},
        {QualityPresetId::crisp, "Strong", "Maximum crispness \u2014 best for soft or heavily compressed cameras."},
    };
    return table;
}

const std::vector<TonePreset>& glimsoraTonePresets() {
    // Likewise the window tone is shown as "Fresh".
    static const std::vector<TonePreset> table{
        {ToneId::natural, "Natural", "True-to-life color \u2014 you, without a filter."},
        {ToneId::warm, "Warm", "Adds gentle warmth to cool or neutral lighting."},
        {ToneId::soft, "Soft", "Softens contrast and color for a gentler, more relaxed look."},
        {ToneId::studio, "Studio", "Adds clean, neutral contrast for a polished image."},
        {ToneId::window, "Fresh", "A lighter, subtly cooler grade for a fresh, open look."},
        {ToneId::presenting, "Presenting", "Adds stronger contrast and color for smaller video tiles."},
    };
    return table;
}

const LookPreset* findLookPreset(LookPresetId id) {
    const auto& table = glimsoraLookPresets();
    const auto row = std::find_if(table.begin(), table.end(), [id](const LookPreset& preset) { return preset.id == id; });
    // Null when no row has the id, which is the case for custom.
    return row == table.end() ? nullptr : &*row;
}

} // namespace glimsora
