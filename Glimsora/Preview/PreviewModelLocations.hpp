#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace glimsora {

// Where the preview finds its model packages: the library bundle's "Models" folder (found as
// foundation::Bundle finds bundles), then "Resources" beside the folder of the program.
std::vector<std::filesystem::path> previewModelFolders();

struct RetouchModelURLs {
    std::filesystem::path skin;
    std::filesystem::path teeth;
};

// The first folder holding both "RetouchSkin_fp16.mlpackage" and "RetouchTeeth_fp16.mlpackage"
// gives both. Throws RetouchError::modelNotConfigured when no folder holds the pair.
RetouchModelURLs resolveRetouchModelURLs(const std::vector<std::filesystem::path>& folders);
// Folder by folder, "FaceMeshLandmarker_ane_fp16.mlpackage" and then
// "FaceMeshLandmarker_fp16.mlpackage".
std::optional<std::filesystem::path> resolveMeshModelURL(const std::vector<std::filesystem::path>& folders);
// Folder by folder, "BlazeFaceDetector_ane_fp16.mlpackage".
std::optional<std::filesystem::path> resolveDetectorModelURL(const std::vector<std::filesystem::path>& folders);

} // namespace glimsora
