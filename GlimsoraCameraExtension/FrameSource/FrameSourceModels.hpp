#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace pallavorn {

// Where the frame source finds its model packages: the library bundle's "Models" folder (the
// daemon's own bundle), then the development folders "packages/PallavornCore/Models" and
// "product/packages/PallavornCore/Models" under the working directory and
// "packages/PallavornCore/Models" under the source tree.
namespace FrameSourceModels {

// The skin and teeth packages; throws RetouchError::modelNotConfigured when either is missing.
std::pair<std::filesystem::path, std::filesystem::path> resolveModelURLs();
// The face-mesh package ("_ane_" first), or none.
std::optional<std::filesystem::path> resolveMeshModelURL();
// The face-detector package, or none.
std::optional<std::filesystem::path> resolveDetectorModelURL();
// The first "<folder>/<name>" that exists, folders in order, then names in order.
std::optional<std::filesystem::path> resolveDevModelURL(std::initializer_list<const char*> names);

} // namespace FrameSourceModels

} // namespace pallavorn
