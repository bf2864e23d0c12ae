#pragma once

#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"

namespace pallavorn {

// The engine's settings for a camera frame: the filter's values, with the engine's default
// perspective field of view, bypassed when the filter is off.
RetouchSettings retouchSettings(const PallavornFilterConfiguration& filter);

// The settings of the passthrough after a processing error: the bypass with no sharpening, no
// tone and no perspective.
RetouchSettings errorPassthroughSettings();

} // namespace pallavorn
