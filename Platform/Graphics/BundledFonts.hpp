#pragma once

namespace graphics {

// The resource bundle in which an installation of Glimsora carries its fonts (Inter), for machines
// without them; text drawn here and the app's windows take them as their own.
inline constexpr const char* bundledFontsName = "Glimsora_Fonts";

} // namespace graphics
