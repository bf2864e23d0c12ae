#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorModelRunning.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pallavorn {

// The face-regressor model on the model runtime. The model, its feature names and compute units
// are the caller's: the library holds no regressor model of its own. One caller at a time.
class FaceRegressorModelRunner final : public FaceRegressorModelRunning {
public:
    struct ModelNames {
        std::string imageInput;       // the [1, 1, 132, 132] patch
        std::string logitsOutput;     // 312 maps of 8 x 8, channel-first or channel-last
        std::string confidenceOutput; // one value
        std::optional<std::string> embeddingOutput;

        friend bool operator==(const ModelNames&, const ModelNames&) = default;
    };

    // Loads the model (a package is compiled first); the runtime's errors pass through.
    FaceRegressorModelRunner(const std::filesystem::path& modelURL, ml::MLComputeUnits computeUnits, ModelNames names);
    FaceRegressorModelRunner(std::unique_ptr<ml::MLModel> model, ModelNames names);

    // Throws FaceRegressorModelRunnerError for an unusable patch or output, and the runtime's
    // prediction errors unchanged. An embedding output the prediction lacks is simply absent.
    FaceRegressorModelOutput run(const std::vector<float>& normalizedPatch) override;

    const ModelNames& names() const { return names_; }

private:
    static std::unique_ptr<ml::MLModel> loadModel(const std::filesystem::path& url,
                                                  const ml::MLModelConfiguration& configuration);

    std::unique_ptr<ml::MLModel> model_;
    ModelNames names_;
};

} // namespace pallavorn
