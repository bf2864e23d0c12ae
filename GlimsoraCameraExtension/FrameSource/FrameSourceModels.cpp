/*
 * Looks up model packages by name in the "Models" resource folder of a given bundle, and gives a
 * path only when there is a bundle and the package exists on disk. The skin and teeth packages are
 * both required, so their absence throws. The face-mesh and detector lookups return none instead,
 * which lets callers run without face tracking.
 */
#include "GlimsoraCameraExtension/FrameSource/FrameSourceModels.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <string>
#include <system_error>

namespace pallavorn::FrameSourceModels {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> bundledModel(const std::optional<foundation::Bundle>& bundle, const std::string& name) {
    if (!bundle) {
        return std::nullopt;
    }
    auto url = bundle->urlForResource(name, "mlpackage", "Models");
    std::error_code error;
    // The error_code overload of exists reports failure through `error` instead of throwing, so an
    // unreadable path counts as missing.
    return url && fs::exists(*url, error) ? url : std::nullopt;
}

} // namespace

std::pair<fs::path, fs::path> resolveModelURLs(const std::optional<foundation::Bundle>& bundle) {
    auto skin = bundledModel(bundle, "RetouchSkin_fp16");
    auto teeth = bundledModel(bundle, "RetouchTeeth_fp16");
    if (skin && teeth) {
        return {*skin, *teeth};
    }
    throw RetouchError::modelNotConfigured(
        "Missing bundled RetouchSkin_fp16.mlpackage or RetouchTeeth_fp16.mlpackage.");
}

std::optional<fs::path> resolveMeshModelURL(const std::optional<foundation::Bundle>& bundle) {
    // The "_ane_" package wins when present; the plain fp16 package is looked up only when it is
    // absent.
    if (auto url = bundledModel(bundle, "FaceMeshLandmarker_ane_fp16")) {
        return url;
    }
    return bundledModel(bundle, "FaceMeshLandmarker_fp16");
}

std::optional<fs::path> resolveDetectorModelURL(const std::optional<foundation::Bundle>& bundle) {
    return bundledModel(bundle, "BlazeFaceDetector_ane_fp16");
}

} // namespace pallavorn::FrameSourceModels
