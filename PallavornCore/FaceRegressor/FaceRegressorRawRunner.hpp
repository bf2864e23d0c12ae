#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunning.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRunning.hpp"

#include <memory>
#include <optional>

namespace pallavorn {

// One regressor pass: the region of interest from the seeds, the grey patch, the model, the
// confidence gate, soft voting back to frame pixels, and the fit of the mean shape onto the first
// 68 points. Keeps no state between frames.
class FaceRegressorRawRunner final : public FaceRegressorRunning {
public:
    enum class SourceMode {
        nativeFrame, // nearest-neighbour samples of the frame: 420f, 420v, BGRA or L008
        packedLuma,  // 3 x 3 boxes of the 360 x 640 luma descriptor: BGRA or RGBA of at least 720 x 1280
    };

    struct Configuration {
        float scaleFactor = 1.35f;              // enlargement of the region of interest
        bool halfCell = false;                  // add half a cell to every voting cell position
        std::optional<float> minimumConfidence; // frames below it are rejected; none = no gate
        bool sourceMirrorX = false;             // the buffer is the horizontal mirror of the tracking frame
        SourceMode sourceMode = SourceMode::nativeFrame;

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    FaceRegressorRawRunner(std::unique_ptr<FaceRegressorModelRunning> modelRunner, const Configuration& configuration);

    const Configuration& configuration() const { return configuration_; }

    // The points and the region stay in tracking coordinates; only the sampling looks at the
    // mirrored columns when `sourceMirrorX` is set. The timestamp is not used. Errors of every step
    // are thrown unchanged; a confidence below the minimum (not NaN) returns nothing.
    std::optional<FaceRegressorRawOutput> run(video::PixelBuffer& pixelBuffer,
                                              const std::vector<glm::vec2>& seed68FramePoints,
                                              video::MediaTime timestamp) override;

private:
    static std::vector<float> samplePackedLuma(video::PixelBuffer& pixelBuffer, const FaceRegressorAffine2D& patchToFrame);

    std::unique_ptr<FaceRegressorModelRunning> modelRunner_;
    Configuration configuration_;
};

} // namespace pallavorn
