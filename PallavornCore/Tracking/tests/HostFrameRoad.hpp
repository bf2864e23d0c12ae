#pragma once

#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/RetouchPixelBufferExporter.hpp"
#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/MediapipeCropCalibrator.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"
#include "PallavornCore/Tracking/tests/BundledModels.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <memory>
#include <optional>

// A frame's whole road as the hosts drive it: their set-up of face tracking and the retouch
// engine, and their per-frame order. Shared by the end-to-end test and the benchmark.
namespace tracking_test {

using namespace pallavorn;

class HostFrameRoad {
public:
    // Milliseconds spent in each stage of one frame.
    struct StageTimes {
        double mesh = 0; // detector (when searching) and mesh model
        double mapping = 0;
        double calibration = 0;
        double perspectiveField = 0;
        double pipeline = 0;
        double exporting = 0;
    };

    struct Frame {
        std::optional<FaceMesh> mesh;
        std::optional<FaceLandmarks> landmarks;
        std::optional<CropEyePair> eyes;
        RetouchFrameResult result;
        video::PixelBufferRef output;
        StageTimes times;
    };

    // The hosts' set-up: the detector, the landmarker with it (the "_ane_" mesh package first),
    // the calibrator, the skin and teeth runner, the pipeline with no landmarker of its own and an
    // exporter of three buffers.
    explicit HostFrameRoad(const RetouchPipelineConfiguration& configuration)
        : detector_(std::make_shared<BlazeFaceDetector>(requiredModelPackage("BlazeFaceDetector_ane_fp16"),
                                                        ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f)),
          landmarker_(meshModelPackage(), detector_, ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f),
          pipeline_(configuration, std::make_shared<RetouchModelRunner>(
                                       requiredModelPackage("RetouchSkin_fp16"), requiredModelPackage("RetouchTeeth_fp16"),
                                       ml::MLComputeUnits::all,
                                       RetouchModelRunner::ModelNames{"data", "cond", "output_0", "data", "output_0"})),
          exporter_(gpu::Device::systemDefault(), 3) {}

    // One frame in the hosts' order; a frame without a face goes through the bypass.
    Frame run(const video::PixelBufferRef& pixelBuffer, const RetouchSettings& settings) {
        Frame frame;
        const auto timestamp = video::MediaTime::invalid();
        auto lap = [start = foundation::hostTimeNanoseconds()]() mutable {
            const double elapsed = foundation::millisecondsSince(start);
            start = foundation::hostTimeNanoseconds();
            return elapsed;
        };
        frame.mesh = landmarker_.detectMesh(pixelBuffer, timestamp);
        frame.times.mesh = lap();
        if (frame.mesh) {
            frame.landmarks = MeshLandmarkMapping::makeFaceLandmarks(*frame.mesh);
            frame.times.mapping = lap();
            frame.eyes = calibrator_.calibratedEyes(frame.mesh->points);
            frame.times.calibration = lap();
            const auto field = RetouchGeometry::buildPerspectiveField(*frame.mesh, pixelBuffer->width(),
                                                                      pixelBuffer->height(), settings);
            frame.times.perspectiveField = lap();
            frame.result = pipeline_.process(pixelBuffer, timestamp, settings, *frame.landmarks, frame.eyes, field);
        } else {
            RetouchSettings bypass = settings;
            bypass.bypass = true;
            frame.result = pipeline_.process(pixelBuffer, timestamp, bypass);
        }
        frame.times.pipeline = lap();
        frame.output = exporter_.exportTexture(frame.result.outputTexture);
        frame.times.exporting = lap();
        return frame;
    }

    const MeshFaceLandmarker& landmarker() const { return landmarker_; }

private:
    std::shared_ptr<BlazeFaceDetector> detector_;
    MeshFaceLandmarker landmarker_;
    MediapipeCropCalibrator calibrator_;
    RetouchPipeline pipeline_;
    RetouchPixelBufferExporter exporter_;
};

} // namespace tracking_test
