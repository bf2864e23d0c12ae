#pragma once

#include "Platform/Foundation/Bundle.hpp"

#include <filesystem>
#include <optional>
#include <utility>

namespace pallavorn {

// Where the frame source finds its model packages: the "Models" folder of the library bundle
// that the daemon ships with (`libraryBundle()`), and nowhere else, so that an installed daemon
// never loads a model from a folder it was not installed with.
namespace FrameSourceModels {

// The skin and teeth packages; throws RetouchError::modelNotConfigured when either is missing.
std::pair<std::filesystem::path, std::filesystem::path> resolveModelURLs(const std::optional<foundation::Bundle>& bundle);
// The face-mesh package ("_ane_" first), or none.
std::optional<std::filesystem::path> resolveMeshModelURL(const std::optional<foundation::Bundle>& bundle);
// The face-detector package, or none.
std::optional<std::filesystem::path> resolveDetectorModelURL(const std::optional<foundation::Bundle>& bundle);

} // namespace FrameSourceModels

} // namespace pallavorn
