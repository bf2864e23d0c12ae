#pragma once

#include "Platform/Foundation/Mutex.hpp"
#include "Platform/ML/MLFeatureValue.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/ML/MLModelDescription.hpp"

#include <filesystem>
#include <memory>

namespace ml {

class ExecutionPlan;
class ModelBinding;

// A model package loaded for predictions. A package is a folder "<name>.mlpackage" holding
// Manifest.json (the inputs and outputs the model presents, see ModelManifest) and model.tflite;
// its compiled form is a folder "<name>.mlmodelc" with the same two files, checked against each
// other. Loading converts the weights to 32-bit floats and builds the execution plan once, so a
// prediction allocates nothing but its outputs.
class MLModel {
public:
    // Loads a compiled model. Throws MLModelError: io when a file is missing or unreadable,
    // invalidPackage when the files are malformed or disagree, unsupported when the model uses
    // what this runtime does not run.
    MLModel(const std::filesystem::path& compiledModelURL, const MLModelConfiguration& configuration);
    ~MLModel();
    MLModel(const MLModel&) = delete;
    MLModel& operator=(const MLModel&) = delete;

    // Checks the package and writes its compiled form into a new temporary folder, returning the
    // path of the "<name>.mlmodelc" folder there; the caller owns that folder. Throws MLModelError
    // as the constructor does.
    static std::filesystem::path compileModel(const std::filesystem::path& packageURL);

    // Loads `url` the way the hosts load models: a path ending in ".mlmodelc" directly, any other
    // path by compiling it first. The compiled copy is removed once loaded: nothing is cached.
    static std::unique_ptr<MLModel> load(const std::filesystem::path& url, const MLModelConfiguration& configuration);

    const MLModelDescription& modelDescription() const { return description_; }
    const MLModelConfiguration& configuration() const { return configuration_; }

    // Runs the model. Every input of the description must be present with its kind: an image as
    // a BGRA pixel buffer of any size, a multi-array with the described shape. Returns one
    // multi-array per output, of the described shape and data type. Throws MLModelError
    // (featureType for unfit inputs, prediction when running fails). Predictions are serialised.
    std::unique_ptr<MLFeatureProvider> prediction(const MLFeatureProvider& input);

private:
    MLModelConfiguration configuration_;
    MLModelDescription description_;
    std::unique_ptr<ModelBinding> binding_ GLIMSORA_GUARDED_BY(predictionLock_);
    foundation::Mutex predictionLock_;
};

} // namespace ml
