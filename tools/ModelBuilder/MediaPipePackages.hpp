#pragma once

#include <filesystem>

namespace modelbuilder {

// The face detector and face mesh packages around MediaPipe's published models, read from
// `modelFolder` (the setup script's model cache).
void writeFaceDetectorPackage(const std::filesystem::path& modelFolder, const std::filesystem::path& output);
void writeFaceMeshPackage(const std::filesystem::path& modelFolder, const std::filesystem::path& output);

} // namespace modelbuilder
