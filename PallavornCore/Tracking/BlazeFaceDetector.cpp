/*
 * Wraps the loaded model for per-frame detection. The constructor records the model's first input
 * and tells the two outputs apart purely by their element counts. detect then validates the frame
 * and resizes it into a pooled 128 x 128 buffer. It runs the model and passes both output arrays
 * to decodeBest, together with the anchors built at construction. Nothing changes after
 * construction, so calls share no other state.
 */
#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"

#include "PallavornCore/Retouch/CameraSourceContract.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Tracking/BlazeFaceInput.hpp"
#include "PallavornCore/Tracking/TrackingModel.hpp"

namespace pallavorn {

using namespace BlazeFaceDecoding;

BlazeFaceDetector::BlazeFaceDetector(const std::filesystem::path& modelURL, ml::MLComputeUnits computeUnits,
                                     float minScore)
    : model_(TrackingModel::load(modelURL, computeUnits)), minScore_(minScore), anchors_(buildShortRangeAnchors()) {
    const auto& description = model_->modelDescription();
    if (description.inputDescriptions.empty()) {
        throw RetouchError::modelOutputShape("BlazeFace model has no input.");
    }
    // Only the first input is named and fed.
    inputName_ = description.inputDescriptions.front().name;
    inputIsImage_ = description.inputDescriptions.front().type == ml::MLFeatureType::image;
    for (const auto& output : description.outputDescriptions) {
        const auto count = TrackingModel::elementCount(output);
        // 14336 = 896 x 16 elements marks the regressors and 896 marks the logits. If several
        // outputs match, the last one listed is kept.
        if (count == anchorCount * valuesPerAnchor) {
            regressorsName_ = output.name;
        } else if (count == anchorCount) {
            classificatorsName_ = output.name;
        }
    }
    if (regressorsName_.empty() || classificatorsName_.empty()) {
        throw RetouchError::modelOutputShape("BlazeFace model missing regressors/classificators outputs.");
    }
    if (inputIsImage_) {
        // Without a pool the detector finds nothing rather than failing to build.
        pool_ = video::PixelBufferPool::create({inputSize, inputSize, video::kPixelFormat32BGRA, 2}).pool;
    }
}

std::optional<BlazeFaceDetection> BlazeFaceDetector::detect(video::PixelBuffer& pixelBuffer) {
    return detect(pixelBuffer, minScore_);
}

std::optional<BlazeFaceDetection> BlazeFaceDetector::detect(video::PixelBuffer& pixelBuffer, float minScore) {
    // Validation runs before the early returns, so a bad frame throws even when detection cannot
    // run.
    CameraSourceContract::validateRetouchSourcePixelBuffer(pixelBuffer);
    if (!inputIsImage_ || !pool_) {
        return std::nullopt;
    }
    auto input = BlazeFaceInput::resizeToInput(pixelBuffer, *pool_);
    if (!input) {
        return std::nullopt;
    }
    // The input buffer is moved into the feature value rather than referenced from here.
    const auto prediction = TrackingModel::predict(*model_, inputName_, ml::MLFeatureValue::image(std::move(input)));
    const auto regressors = TrackingModel::outputArray(*prediction, regressorsName_);
    const auto classificators = TrackingModel::outputArray(*prediction, classificatorsName_);
    if (!regressors || !classificators) {
        throw RetouchError::modelOutputShape("BlazeFace missing outputs.");
    }
    // Both outputs are copied into float vectors, which decodeBest reads as flat spans.
    return decodeBest(RetouchModelRunner::copyFloats(*regressors), RetouchModelRunner::copyFloats(*classificators),
                      anchors_, minScore);
}

} // namespace pallavorn
