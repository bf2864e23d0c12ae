#include "Platform/ML/MLModel.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/ModelBinding.hpp"

#include <cstdlib>
#include <system_error>

namespace ml {

namespace {

constexpr const char* manifestFileName = "Manifest.json";
constexpr const char* modelFileName = "model.tflite";

// The folder is checked first so that a missing package is reported as such; a std::system_error
// from the read becomes MLModelError(io) naming the file, and other exceptions pass through.
std::string readPackageFile(const std::filesystem::path& folder, const char* name, std::size_t maximumSize) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw MLModelError(MLModelError::Code::io, "No model package at " + folder.string() + ".");
    }
    try {
        return foundation::readFile(folder / name, maximumSize);
    } catch (const std::system_error& failure) {
        throw MLModelError(MLModelError::Code::io,
                           "Cannot read " + (folder / name).string() + ": " + failure.code().message() + ".");
    }
}

std::unique_ptr<ModelBinding> bindPackage(const std::filesystem::path& folder) {
    // A manifest lists a few inputs and outputs; the models are a few megabytes of weights.
    auto manifest = ModelManifest::parse(readPackageFile(folder, manifestFileName, std::size_t{1} << 20));
    const auto modelText = readPackageFile(folder, modelFileName, std::size_t{256} << 20);
    // The file's text is copied into a byte vector that the binding receives.
    return std::make_unique<ModelBinding>(std::move(manifest),
                                          std::vector<std::uint8_t>(modelText.begin(), modelText.end()));
}

// A new private folder under the system's temporary folder.
std::filesystem::path makeTemporaryFolder() {
    // mkdtemp replaces the trailing Xs in place and creates the folder, readable only by its
    // owner.
    auto pattern = (std::filesystem::temp_directory_path() / "glimsora-model-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw MLModelError(MLModelError::Code::io, "Cannot create a folder for the compiled model.");
    }
    return pattern;
}

} // namespace

MLModel::MLModel(const std::filesystem::path& compiledModelURL, const MLModelConfiguration& configuration)
    : configuration_(configuration), binding_(bindPackage(compiledModelURL)) {
    description_ = binding_->manifest().description();
    // Building the plan inside the constructor means a model that cannot be planned throws here,
    // not at its first prediction.
    binding_->buildPlan(threadCount(configuration_.computeUnits));
}

MLModel::~MLModel() = default;

std::filesystem::path MLModel::compileModel(const std::filesystem::path& packageURL) {
    // The binding is discarded: it serves only to check the package and throws before anything is
    // written.
    bindPackage(packageURL);
    const auto folder = makeTemporaryFolder();
    const auto compiled = folder / (packageURL.stem().string() + ".mlmodelc");
    std::error_code error;
    // One error_code carries through: after the first failure the remaining copies are skipped,
    // and the whole temporary folder is removed before throwing.
    std::filesystem::create_directory(compiled, error);
    for (const char* name : {manifestFileName, modelFileName}) {
        if (!error) {
            std::filesystem::copy_file(packageURL / name, compiled / name, error);
        }
    }
    if (error) {
        std::filesystem::remove_all(folder, error);
        throw MLModelError(MLModelError::Code::io, "Cannot write the compiled model: " + error.message() + ".");
    }
    return compiled;
}

std::unique_ptr<MLModel> MLModel::load(const std::filesystem::path& url, const MLModelConfiguration& configuration) {
    if (url.extension() == ".mlmodelc") {
        return std::make_unique<MLModel>(url, configuration);
    }
    const auto compiled = compileModel(url);
    // The guard removes the whole mkdtemp folder, not just the ".mlmodelc" folder, both after a
    // successful construction and while a constructor exception unwinds.
    struct RemoveWhenDone {
        std::filesystem::path folder;
        ~RemoveWhenDone() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{compiled.parent_path()};
    return std::make_unique<MLModel>(compiled, configuration);
}

std::unique_ptr<MLFeatureProvider> MLModel::prediction(const MLFeatureProvider& input) {
    // binding_ is guarded by predictionLock_, and the lock is held for the whole prediction.
    foundation::LockGuard lock(predictionLock_);
    return binding_->predict(input);
}

} // namespace ml
