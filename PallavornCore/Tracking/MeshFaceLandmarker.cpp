/*
 * Runs the face-mesh model on one frame at a time under MeshTracker's control. The constructor
 * reads the model description once to learn the input's name and kind, and which multi-array
 * outputs hold the 1434 landmark values and the presence logit. detectMesh validates the frame and
 * hands track two closures: one runs runMesh on a region, the other calls the detector. runMesh
 * builds the model input (an image crop from the pool or a float tensor), predicts, and maps each
 * crop-space point back to frame pixels through the same CropPlacement that sampled the crop.
 */
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"

#include "PallavornCore/Retouch/CameraSourceContract.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Tracking/MeshCropWarp.hpp"
#include "PallavornCore/Tracking/MeshTiming.hpp"
#include "PallavornCore/Tracking/TrackingModel.hpp"

#include <cmath>
#include <stdexcept>

namespace pallavorn {

MeshFaceLandmarker::MeshFaceLandmarker(const std::filesystem::path& modelURL, std::shared_ptr<BlazeFaceDetector> detector,
                                       ml::MLComputeUnits computeUnits, float minTrackConfidence)
    : model_(TrackingModel::load(modelURL, computeUnits)), detector_(std::move(detector)),
      tracker_(minTrackConfidence) {
    if (!detector_) {
        throw std::invalid_argument("MeshFaceLandmarker needs a face detector");
    }
    const auto& description = model_->modelDescription();
    if (description.inputDescriptions.empty()) {
        throw RetouchError::modelOutputShape("Mesh model has no input.");
    }
    // Only the first input is named and fed to predict.
    inputName_ = description.inputDescriptions.front().name;
    inputIsImage_ = description.inputDescriptions.front().type == ml::MLFeatureType::image;
    // Outputs are classified by element count alone. Exactly 1434 means the landmarks; a count
    // that tests false or equals one means the presence. Other sizes are ignored, and when several
    // outputs match, the last in description order wins.
    for (const auto& output : description.outputDescriptions) {
        if (output.type != ml::MLFeatureType::multiArray) {
            continue;
        }
        const auto count = TrackingModel::elementCount(output);
        if (count == landmarkValueCount) {
            landmarkOutputName_ = output.name;
        } else if (!count || count == 1) {
            presenceOutputName_ = output.name;
        }
    }
    if (landmarkOutputName_.empty()) {
        throw RetouchError::modelOutputShape("Mesh model has no " + std::to_string(landmarkValueCount) +
                                             "-element landmark output.");
    }
    // Reading a coordinate as the presence score would accept any crop as a face.
    if (presenceOutputName_.empty()) {
        throw RetouchError::modelOutputShape("Mesh model has no presence output.");
    }
    if (inputIsImage_) {
        // Without a pool every region yields nothing rather than the landmarker failing to build.
        cropPool_ = video::PixelBufferPool::create({cropSize, cropSize, video::kPixelFormat32BGRA, 3}).pool;
    }
}

std::optional<FaceMesh> MeshFaceLandmarker::detectMesh(const video::PixelBufferRef& pixelBuffer, video::MediaTime) {
    if (!pixelBuffer) {
        throw std::invalid_argument("detectMesh needs a pixel buffer");
    }
    video::PixelBuffer& frame = *pixelBuffer;
    // Validation runs before track, so a bad frame throws without touching the tracker's state.
    CameraSourceContract::validateRetouchSourcePixelBuffer(frame);
    // Both closures capture frame by reference. They are valid only while this call runs, which is
    // when track invokes them.
    return tracker_.track(
        frame.width(), frame.height(), [&](const Roi& region) { return runMesh(frame, region); },
        [&] { return detector_->detect(frame); });
}

std::optional<ml::MLFeatureValue> MeshFaceLandmarker::modelInput(video::PixelBuffer& frame,
                                                                 const CropPlacement& placement) {
    if (inputIsImage_) {
        // A pool that failed to build in the constructor, or one that yields no buffer, makes this
        // region return nothing instead of throwing. track then treats it as a rejected mesh.
        auto crop = cropPool_ ? MeshCropWarp::warpToPixelBuffer(frame, *cropPool_, placement, cropSize) : nullptr;
        if (!crop) {
            return std::nullopt;
        }
        return ml::MLFeatureValue::image(std::move(crop));
    }
    // Tensor path: shape [1, 256, 256, 3] in float32, filled in place through dataPointer.
    // warpAndPack writes 256 * 256 * 3 = 196608 floats, the array's count.
    auto array = std::make_shared<ml::MLMultiArray>(std::vector<std::int64_t>{1, cropSize, cropSize, 3},
                                                    ml::MLMultiArrayDataType::float32);
    const std::span<float> values(static_cast<float*>(array->dataPointer()), static_cast<std::size_t>(array->count()));
    if (!MeshCropWarp::warpAndPack(frame, placement, cropSize, values)) {
        return std::nullopt;
    }
    return ml::MLFeatureValue::multiArray(std::move(array));
}

std::optional<FaceMesh> MeshFaceLandmarker::runMesh(video::PixelBuffer& frame, const Roi& region) {
    const CropPlacement placement = CropPlacement::of(region, cropSize);
    // The stopwatch starts before the input is built, so the "warp" lap covers crop creation and
    // sampling.
    MeshTiming timing;
    auto input = modelInput(frame, placement);
    if (!input) {
        return std::nullopt;
    }
    timing.lap("warp");

    const auto prediction = TrackingModel::predict(*model_, inputName_, std::move(*input));
    timing.lap("prediction");

    const auto landmarkArray = TrackingModel::outputArray(*prediction, landmarkOutputName_);
    const auto presenceArray = TrackingModel::outputArray(*prediction, presenceOutputName_);
    // Both names were found in the description at construction, so a missing output here means the
    // prediction does not match that description.
    if (!landmarkArray || !presenceArray) {
        throw RetouchError::modelOutputShape("Mesh model missing " + landmarkOutputName_ + "/" + presenceOutputName_ + ".");
    }
    const std::vector<float> values = RetouchModelRunner::copyFloats(*landmarkArray);
    // Only the first 1434 values are read; a longer array is accepted.
    if (values.size() < static_cast<std::size_t>(landmarkValueCount)) {
        throw RetouchError::modelOutputShape("Mesh landmark count " + std::to_string(values.size()) + ", expected " +
                                             std::to_string(landmarkValueCount) + ".");
    }
    const std::vector<float> presence = RetouchModelRunner::copyFloats(*presenceArray);
    // An empty presence array counts as logit 0, which gives a score of 0.5. Such a mesh is
    // accepted only when the minimum confidence is at most 0.5.
    const float logit = presence.empty() ? 0.0f : presence.front();

    FaceMesh mesh;
    // Sigmoid of the logit: a logit of 2 gives 1 / (1 + e^-2) ≈ 0.881.
    mesh.presenceScore = 1.0f / (1.0f + std::exp(-logit));
    mesh.points.reserve(FaceMesh::pointCount);
    // Point k reads values[3k] to values[3k + 2] as crop-pixel x, y and depth. It is mapped
    // through the placement that sampled the crop, so points land where the crop was taken from.
    for (std::size_t k = 0; k < FaceMesh::pointCount; ++k) {
        mesh.points.push_back(placement.framePoint(values[3 * k], values[3 * k + 1], values[3 * k + 2], cropSize,
                                                   frame.width()));
    }
    timing.lap("decode+copyFloats");
    return mesh;
}

} // namespace pallavorn
