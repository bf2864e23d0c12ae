#pragma once

#include "Glimsora/AppCore/Model/RawValueEnum.hpp"

#include <array>
#include <string_view>

namespace glimsora {

// The retouching look; `custom` marks strengths tuned by hand and has no preset row.
enum class LookPresetId { none, natural, polished, studio, custom };

// The whole-frame sharpening level.
enum class QualityPresetId { none, subtle, balanced, crisp };

// The colour grade; same cases, in the same order, as the library's RetouchTone.
enum class ToneId { natural, warm, soft, studio, window, presenting };

enum class VcamRetouchDebugMode { off, montage };

// The six strength fields of FilterSettings; keys of a look preset's values.
enum class FilterControlKey { clearSkin, eyeBags, wrinkles, teeth, eyeWhite, eyeSharp };

// The fixed steps of the portrait-lens (perspective) strength offered to the user.
enum class PortraitLensLevel { off, light, medium, strong };

constexpr std::string_view rawValue(LookPresetId id) {
    switch (id) {
    case LookPresetId::none: return "none";
    case LookPresetId::natural: return "natural";
    case LookPresetId::polished: return "polished";
    case LookPresetId::studio: return "studio";
    case LookPresetId::custom: return "custom";
    }
    return "none";
}

constexpr std::string_view rawValue(QualityPresetId id) {
    switch (id) {
    case QualityPresetId::none: return "none";
    case QualityPresetId::subtle: return "subtle";
    case QualityPresetId::balanced: return "balanced";
    case QualityPresetId::crisp: return "crisp";
    }
    return "none";
}

constexpr std::string_view rawValue(ToneId id) {
    switch (id) {
    case ToneId::natural: return "natural";
    case ToneId::warm: return "warm";
    case ToneId::soft: return "soft";
    case ToneId::studio: return "studio";
    case ToneId::window: return "window";
    case ToneId::presenting: return "presenting";
    }
    return "natural";
}

constexpr std::string_view rawValue(VcamRetouchDebugMode mode) {
    return mode == VcamRetouchDebugMode::montage ? "montage" : "off";
}

constexpr std::string_view rawValue(FilterControlKey key) {
    switch (key) {
    case FilterControlKey::clearSkin: return "clearSkin";
    case FilterControlKey::eyeBags: return "eyeBags";
    case FilterControlKey::wrinkles: return "wrinkles";
    case FilterControlKey::teeth: return "teeth";
    case FilterControlKey::eyeWhite: return "eyeWhite";
    case FilterControlKey::eyeSharp: return "eyeSharp";
    }
    return "clearSkin";
}

constexpr std::string_view rawValue(PortraitLensLevel level) {
    switch (level) {
    case PortraitLensLevel::off: return "off";
    case PortraitLensLevel::light: return "light";
    case PortraitLensLevel::medium: return "medium";
    case PortraitLensLevel::strong: return "strong";
    }
    return "off";
}

template <>
struct EnumCases<LookPresetId> {
    static constexpr std::array all{LookPresetId::none, LookPresetId::natural, LookPresetId::polished,
                                    LookPresetId::studio, LookPresetId::custom};
};

template <>
struct EnumCases<QualityPresetId> {
    static constexpr std::array all{QualityPresetId::none, QualityPresetId::subtle, QualityPresetId::balanced,
                                    QualityPresetId::crisp};
};

template <>
struct EnumCases<ToneId> {
    static constexpr std::array all{ToneId::natural, ToneId::warm,   ToneId::soft,
                                    ToneId::studio,  ToneId::window, ToneId::presenting};
};

template <>
struct EnumCases<VcamRetouchDebugMode> {
    static constexpr std::array all{VcamRetouchDebugMode::off, VcamRetouchDebugMode::montage};
};

template <>
struct EnumCases<FilterControlKey> {
    static constexpr std::array all{FilterControlKey::clearSkin, FilterControlKey::eyeBags,
                                    FilterControlKey::wrinkles,  FilterControlKey::teeth,
                                    FilterControlKey::eyeWhite,  FilterControlKey::eyeSharp};
};

template <>
struct EnumCases<PortraitLensLevel> {
    static constexpr std::array all{PortraitLensLevel::off, PortraitLensLevel::light, PortraitLensLevel::medium,
                                    PortraitLensLevel::strong};
};

// The perspective strength of a level: 0, 0.3, 0.55 or 1.
float strength(PortraitLensLevel level);
// The level's name for the user: "Off", "Light", "Medium", "Strong".
std::string_view label(PortraitLensLevel level);
// The level whose strength is nearest `value` in single precision; ties go to the lower level
// and a value that is not a number gives `off`.
PortraitLensLevel nearestPortraitLensLevel(float value);

} // namespace glimsora
