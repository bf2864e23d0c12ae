/*
 * Finds the preview's model packages, each a directory ending in ".mlpackage", by searching an
 * ordered list of folders in which the first folder that qualifies wins, so the library bundle's
 * Models folder outranks Resources. The retouch pair is required and must sit together in one
 * folder; the mesh and detector models may be absent.
 */
#include "Glimsora/Preview/PreviewModelLocations.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <initializer_list>
#include <string>

namespace glimsora {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreadable path count as absent instead of throwing.
bool hasPackage(const fs::path& folder, const std::string& name) {
    std::error_code error;
    return fs::is_directory(folder / (name + ".mlpackage"), error);
}

// Folder order outranks name order: a first folder holding only the second name wins over the
// first name in a later folder.
std::optional<fs::path> firstPackage(const std::vector<fs::path>& folders, std::initializer_list<const char*> names) {
    for (const fs::path& folder : folders) {
        for (const char* name : names) {
            if (hasPackage(folder, name)) {
                return folder / (std::string(name) + ".mlpackage");
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<fs::path> previewModelFolders() {
    std::vector<fs::path> folders;
    if (const auto bundle = pallavorn::libraryBundle()) {
        folders.push_back(bundle->root() / "Models");
    }
    folders.push_back(foundation::executableDirectory().parent_path() / "Resources");
    return folders;
}

RetouchModelURLs resolveRetouchModelURLs(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        // Skin in one folder and teeth in another does not count.
        if (hasPackage(folder, "RetouchSkin_fp16") && hasPackage(folder, "RetouchTeeth_fp16")) {
            return {folder / "RetouchSkin_fp16.mlpackage", folder / "RetouchTeeth_fp16.mlpackage"};
        }
    }
    throw pallavorn::RetouchError::modelNotConfigured(
        "Missing RetouchSkin_fp16.mlpackage or RetouchTeeth_fp16.mlpackage.");
}

std::optional<fs::path> resolveMeshModelURL(const std::vector<fs::path>& folders) {
    return firstPackage(folders, {"FaceMeshLandmarker_ane_fp16", "FaceMeshLandmarker_fp16"});
}

std::optional<fs::path> resolveDetectorModelURL(const std::vector<fs::path>& folders) {
    return firstPackage(folders, {"BlazeFaceDetector_ane_fp16"});
}

} // namespace glimsora
