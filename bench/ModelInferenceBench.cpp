// Milliseconds per inference of the four bundled models (face detector, face mesh, skin, teeth)
// through the model runtime, on one thread (cpuOnly) and on all threads (all), with the inputs
// the hosts give them: the photo stretched to 128 x 128, a 256 x 256 face crop, the 320 x 512 face
// crop with all strengths on, and a 128 x 128 mouth crop.
#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"
#include "Platform/ML/MLModel.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

struct ModelCase {
    const char* package;
    int inputWidth;
    int inputHeight;
    bool hasCondition;
};

const ModelCase modelCases[] = {
    {"BlazeFaceDetector_ane_fp16", 128, 128, false},
    {"FaceMeshLandmarker_fp16", 256, 256, false},
    {"RetouchSkin_fp16", 320, 512, true},
    {"RetouchTeeth_fp16", 128, 128, false},
};

// The photo resampled (nearest pixel) to the model input's size.
video::PixelBufferRef photoInput(int width, int height) {
    static const graphics::Image photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    graphics::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::copy_n(photo.pixel(x * photo.width / width, y * photo.height / height), 4, image.pixel(x, y));
        }
    }
    return graphics::makeBGRAPixelBuffer(image);
}

void runModel(benchmark::State& state, const ModelCase& model, ml::MLComputeUnits units) {
    const auto bundle = pallavorn::libraryBundle();
    const auto package = bundle ? bundle->urlForResource(model.package, "mlpackage", "Models") : std::nullopt;
    if (!package) {
        state.SkipWithError("the bundled model package was not found");
        return;
    }
    const auto loaded = ml::MLModel::load(*package, ml::MLModelConfiguration{units});
    std::map<std::string, ml::MLFeatureValue> inputs = {
        {loaded->modelDescription().inputDescriptions.front().name,
         ml::MLFeatureValue::image(photoInput(model.inputWidth, model.inputHeight))}};
    if (model.hasCondition) {
        auto condition = std::make_shared<ml::MLMultiArray>(std::vector<std::int64_t>{1, 4, 1, 1},
                                                            ml::MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < 4; ++i) {
            condition->setValue(i, 1.0);
        }
        inputs.emplace("cond", ml::MLFeatureValue::multiArray(condition));
    }
    const ml::MLDictionaryFeatureProvider provider(inputs);
    for (int warmUp = 0; warmUp < 5; ++warmUp) {
        loaded->prediction(provider);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded->prediction(provider));
    }
    state.counters["threads"] = static_cast<double>(ml::threadCount(units));
}

const bool registered = [] {
    for (const auto& model : modelCases) {
        for (const auto& [name, units] : {std::pair{"cpuOnly", ml::MLComputeUnits::cpuOnly}, std::pair{"all", ml::MLComputeUnits::all}}) {
            benchmark::RegisterBenchmark((std::string(model.package) + "/" + name).c_str(),
                                         [&model, units = units](benchmark::State& state) { runModel(state, model, units); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
    return true;
}();

} // namespace
