/*
 * Wraps a loaded model behind the FaceRegressorModelRunning interface. run packs the normalized
 * patch into the configured image input, asks the model for one prediction and unpacks the logits,
 * a single confidence value and an optional embedding into a FaceRegressorModelOutput. The
 * path-based constructor loads the model and then delegates to the model-owning constructor, so
 * both end with the same members. Every output lookup goes through requiredArray, which turns a
 * missing or non-array feature into a FaceRegressorModelRunnerError naming that output.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunner.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunnerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorTensor.hpp"

namespace pallavorn {

namespace {

// The named output's array; throws missingOutput or invalidOutputType.
ml::MLMultiArrayRef requiredArray(const ml::MLFeatureProvider& prediction, const std::string& name) {
    const std::optional<ml::MLFeatureValue> value = prediction.featureValue(name);
    if (!value) {
        throw FaceRegressorModelRunnerError::missingOutput(name);
    }
    // A feature that exists but holds some other kind of value is reported as a type error, not as
    // a missing output.
    if (!value->multiArrayValue()) {
        throw FaceRegressorModelRunnerError::invalidOutputType(name);
    }
    return value->multiArrayValue();
}

} // namespace

// Delegates so that a loaded model and a supplied model take the same path; errors from loadModel
// propagate before any member is set.
FaceRegressorModelRunner::FaceRegressorModelRunner(const std::filesystem::path& modelURL,
                                                   ml::MLComputeUnits computeUnits, ModelNames names)
    : FaceRegressorModelRunner(loadModel(modelURL, ml::MLModelConfiguration{computeUnits}), std::move(names)) {}

FaceRegressorModelRunner::FaceRegressorModelRunner(std::unique_ptr<ml::MLModel> model, ModelNames names)
    : model_(std::move(model)), names_(std::move(names)) {}

std::unique_ptr<ml::MLModel> FaceRegressorModelRunner::loadModel(const std::filesystem::path& url,
                                                                 const ml::MLModelConfiguration& configuration) {
    return ml::MLModel::load(url, configuration);
}

FaceRegressorModelOutput FaceRegressorModelRunner::run(const std::vector<float>& normalizedPatch) {
    const ml::MLMultiArrayRef input =
        FaceRegressorTensor::makePatchInput(normalizedPatch, FaceRegressorGeometry::patchSize);
    const ml::MLDictionaryFeatureProvider features({{names_.imageInput, ml::MLFeatureValue::multiArray(input)}});
    const std::unique_ptr<ml::MLFeatureProvider> prediction = model_->prediction(features);

    FaceRegressorModelOutput output;
    output.logitsCHW =
        FaceRegressorTensor::logitsCHW(*requiredArray(*prediction, names_.logitsOutput), names_.logitsOutput);
    const std::vector<float> confidence = FaceRegressorTensor::copyFloats(
        *requiredArray(*prediction, names_.confidenceOutput), names_.confidenceOutput);
    // Confidence must hold exactly one value. An empty array or a longer output is rejected with
    // its actual count; for example, a two-element output throws invalidScalarOutput(name, 2).
    if (confidence.size() != 1) {
        throw FaceRegressorModelRunnerError::invalidScalarOutput(names_.confidenceOutput,
                                                                 static_cast<std::int64_t>(confidence.size()));
    }
    output.confidence = confidence[0];
    // The embedding is read only when a name is configured and the prediction has that feature.
    // Otherwise output.embedding stays empty and no error is raised, unlike the logits and
    // confidence outputs.
    if (names_.embeddingOutput && prediction->featureValue(*names_.embeddingOutput)) {
        output.embedding = FaceRegressorTensor::copyFloats(*requiredArray(*prediction, *names_.embeddingOutput),
                                                           *names_.embeddingOutput);
    }
    return output;
}

} // namespace pallavorn
