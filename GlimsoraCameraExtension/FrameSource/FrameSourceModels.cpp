#include "GlimsoraCameraExtension/FrameSource/FrameSourceModels.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <system_error>
#include <vector>

namespace pallavorn::FrameSourceModels {

namespace {

namespace fs = std::filesystem;

constexpr const char* libraryPackageFolder = "PallavornCore";

std::optional<fs::path> bundledModel(const std::string& name) {
    const auto bundle = libraryBundle();
    if (!bundle) {
        return std::nullopt;
    }
    auto url = bundle->urlForResource(name, "mlpackage", "Models");
    std::error_code error;
    return url && fs::exists(*url, error) ? url : std::nullopt;
}

std::vector<fs::path> developmentFolders() {
    std::vector<fs::path> folders;
    std::error_code error;
    const fs::path workingDirectory = fs::current_path(error);
    if (!error) {
        folders.push_back(workingDirectory / "packages" / libraryPackageFolder / "Models");
        folders.push_back(workingDirectory / "product" / "packages" / libraryPackageFolder / "Models");
    }
    // The source tree: this file sits three levels below its root. Only an absolute compile-time
    // path says where that is.
    const fs::path sourceFile(__FILE__);
    if (sourceFile.is_absolute()) {
        const fs::path root = sourceFile.parent_path().parent_path().parent_path();
        folders.push_back((root / "packages" / libraryPackageFolder / "Models").lexically_normal());
    }
    return folders;
}

} // namespace

std::optional<fs::path> resolveDevModelURL(std::initializer_list<const char*> names) {
    for (const auto& folder : developmentFolders()) {
        for (const char* name : names) {
            std::error_code error;
            if (fs::exists(folder / name, error)) {
                return folder / name;
            }
        }
    }
    return std::nullopt;
}

std::pair<fs::path, fs::path> resolveModelURLs() {
    auto skin = bundledModel("RetouchSkin_fp16");
    auto teeth = bundledModel("RetouchTeeth_fp16");
    if (skin && teeth) {
        return {*skin, *teeth};
    }
    for (const auto& folder : developmentFolders()) {
        std::error_code error;
        const fs::path skinURL = folder / "RetouchSkin_fp16.mlpackage";
        const fs::path teethURL = folder / "RetouchTeeth_fp16.mlpackage";
        if (fs::exists(skinURL, error) && fs::exists(teethURL, error)) {
            return {skinURL, teethURL};
        }
    }
    throw RetouchError::modelNotConfigured(
        "Missing bundled RetouchSkin_fp16.mlpackage or RetouchTeeth_fp16.mlpackage.");
}

std::optional<fs::path> resolveMeshModelURL() {
    if (auto url = bundledModel("FaceMeshLandmarker_ane_fp16")) {
        return url;
    }
    if (auto url = bundledModel("FaceMeshLandmarker_fp16")) {
        return url;
    }
    return resolveDevModelURL({"FaceMeshLandmarker_ane_fp16.mlpackage", "FaceMeshLandmarker_fp16.mlpackage"});
}

std::optional<fs::path> resolveDetectorModelURL() {
    if (auto url = bundledModel("BlazeFaceDetector_ane_fp16")) {
        return url;
    }
    return resolveDevModelURL({"BlazeFaceDetector_ane_fp16.mlpackage"});
}

} // namespace pallavorn::FrameSourceModels
