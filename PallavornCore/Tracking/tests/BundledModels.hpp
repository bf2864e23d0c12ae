#pragma once

#include "PallavornCore/Retouch/LibraryBundle.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tracking_test {

using namespace pallavorn;

// The package "<name>.mlpackage" in the library bundle's "Models" folder, when it is there.
inline std::optional<std::filesystem::path> bundledModelPackage(const std::string& name) {
    const auto bundle = libraryBundle();
    if (!bundle) {
        return std::nullopt;
    }
    auto url = bundle->urlForResource(name, "mlpackage", "Models");
    return url && std::filesystem::is_directory(*url) ? url : std::nullopt;
}

inline std::filesystem::path requiredModelPackage(const std::string& name) {
    if (auto url = bundledModelPackage(name)) {
        return *url;
    }
    throw std::runtime_error(name + ".mlpackage is not in the library bundle");
}

// The mesh package the hosts pick: the "_ane_" one when it exists, else the plain one.
inline std::filesystem::path meshModelPackage() {
    if (auto url = bundledModelPackage("FaceMeshLandmarker_ane_fp16")) {
        return *url;
    }
    return requiredModelPackage("FaceMeshLandmarker_fp16");
}

} // namespace tracking_test
