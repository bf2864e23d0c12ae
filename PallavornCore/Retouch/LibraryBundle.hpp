#pragma once

#include "Platform/Foundation/Bundle.hpp"

#include <optional>

namespace pallavorn {

// The library's resource bundle, "Pallavorn_PallavornCore.bundle": kernel source in "Shaders",
// images and calibration data in "Resources", model packages in "Models".
inline constexpr const char* libraryBundleName = "Pallavorn_PallavornCore";

inline std::optional<foundation::Bundle> libraryBundle() {
    return foundation::Bundle::named(libraryBundleName);
}

} // namespace pallavorn
