#include "PallavornCore/Retouch/RetouchSettings.hpp"

namespace pallavorn {

std::optional<RetouchTone> retouchToneFromRawValue(int raw) {
    for (const RetouchTone tone : allRetouchTones) {
        if (rawValue(tone) == raw) {
            return tone;
        }
    }
    return std::nullopt;
}

const char* caseName(RetouchTone tone) {
    switch (tone) {
    case RetouchTone::natural: return "natural";
    case RetouchTone::warm: return "warm";
    case RetouchTone::soft: return "soft";
    case RetouchTone::studio: return "studio";
    case RetouchTone::window: return "window";
    case RetouchTone::presenting: return "presenting";
    }
    return "natural";
}

} // namespace pallavorn
