#pragma once

#include "Glimsora/Preview/PixelBufferImageRenderer.hpp"
#include "Glimsora/Preview/PreviewPixelBufferResizer.hpp"
#include "Glimsora/Preview/PreviewSettingsStore.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"
#include "PallavornCore/Retouch/RetouchFrameResult.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace pallavorn {
class MediapipeCropCalibrator;
class MeshFaceLandmarker;
class RetouchPipeline;
class RetouchPixelBufferExporter;
} // namespace pallavorn

namespace glimsora {

// Turns one camera frame into the preview's two 1280 x 720 images: the frame scaled to the
// preview size, the face tracked, retouched with the output mirrored, copied out of the GPU,
// and both images rendered. Made for each start of the preview; used from one serial queue.
class PreviewProcessor {
public:
    struct Output {
        PreviewFrame frame;
        PreviewStageTimings timings;
        PreviewTelemetryOutput outputKind;
    };

    // Loads the models from `modelFolders` (previewModelFolders() in the application) and builds
    // the retouch pipeline and exporter. Throws RetouchError::modelNotConfigured when the skin
    // and teeth models are missing, and the library's errors. Missing or broken face-tracking
    // models or calibration only turn the tracking off: every frame then passes through.
    explicit PreviewProcessor(std::shared_ptr<PreviewSettingsStore> settingsStore,
                              const std::vector<std::filesystem::path>& modelFolders);
    ~PreviewProcessor();
    PreviewProcessor(const PreviewProcessor&) = delete;
    PreviewProcessor& operator=(const PreviewProcessor&) = delete;

    // Throws the frame's errors: the pools', tracking, pipeline and exporter errors, and
    // RetouchError::modelOutputShape("Could not render preview image.").
    Output process(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp);

    bool hasFaceTracking() const { return meshLandmarker_ != nullptr; }

private:
    struct Retouched {
        pallavorn::RetouchFrameResult result;
        PreviewTelemetryOutput outputKind;
        double trackingSeconds = 0; // face mesh, landmarks, eye calibration and perspective field
    };
    Retouched processRetouched(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp);
    void setUpFaceTracking(const std::vector<std::filesystem::path>& modelFolders);

    std::shared_ptr<PreviewSettingsStore> settingsStore_;
    std::unique_ptr<pallavorn::RetouchPipeline> pipeline_;
    std::unique_ptr<pallavorn::RetouchPixelBufferExporter> exporter_;
    PreviewPixelBufferResizer resizer_;
    PixelBufferImageRenderer imageRenderer_;
    std::unique_ptr<pallavorn::MeshFaceLandmarker> meshLandmarker_; // set together with the calibrator
    std::unique_ptr<pallavorn::MediapipeCropCalibrator> calibrator_;
};

} // namespace glimsora
