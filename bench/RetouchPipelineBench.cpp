// Milliseconds per frame of the retouch pipeline at 1280 x 720 and 1920 x 1080: the passthrough,
// and a full retouch of a fixed face (every effect on, the perspective correction included) with
// all-zero model fields, with constant ones, and with constant ones on an open mouth (so the teeth
// stage runs); plus each stage's share of the frame, each GPU pass's time and share, and the
// memory-bandwidth floor of the frame size (see bench/PassProfile.hpp; run with
// --benchmark_counters_tabular=true to read them as columns).
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "bench/PassProfile.hpp"
#include "bench/PortraitScene.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace pallavorn;

constexpr int warmUpFrames = 3;

// Skin fields of one constant amount per channel, and no teeth.
class ConstantFieldRunner final : public RetouchModelRunning {
public:
    std::vector<float> runSkin(const video::PixelBufferRef&, const RetouchSettings&) override {
        return std::vector<float>(skinFieldValueCount, 0.5f);
    }
    std::vector<float> runTeeth(const video::PixelBufferRef&) override {
        return std::vector<float>(teethFieldValueCount, 0.5f);
    }
};

RetouchSettings fullRetouch() {
    return {1, 1, 1, 1, 0.8f, 0.6f, 1, 0.4f, RetouchTone::warm, 0.6f, 0, false, false, RetouchDebugMode::off};
}

void reportShares(benchmark::State& state, const RetouchStageTimings& sum) {
    const auto iterations = double(state.iterations());
    const double total = std::max(sum.totalMs, 1e-9);
    state.counters["ms_per_frame"] = sum.totalMs / iterations;
    state.counters["crop_share"] = sum.cropMs / total;
    state.counters["skin_model_share"] = sum.skinModelMs / total;
    state.counters["skin_composite_share"] = sum.skinCompositeMs / total;
    state.counters["teeth_composite_share"] = sum.teethCompositeMs / total;
    state.counters["eye_effects_share"] = sum.eyeEffectsMs / total;
    state.counters["paste_and_gpu_share"] = sum.pasteMs / total;
}

void addTimings(RetouchStageTimings& sum, const RetouchStageTimings& frame) {
    sum.cropMs += frame.cropMs;
    sum.skinModelMs += frame.skinModelMs;
    sum.skinCompositeMs += frame.skinCompositeMs;
    sum.teethCompositeMs += frame.teethCompositeMs;
    sum.eyeEffectsMs += frame.eyeEffectsMs;
    sum.pasteMs += frame.pasteMs;
    sum.totalMs += frame.totalMs;
}

void Passthrough(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const auto scene = makePortraitScene(width, height);
    RetouchPipeline pipeline(RetouchPipelineConfiguration(width, height, 3, RetouchCompositePath::fused, false, true),
                             std::make_shared<ZeroModelRunner>());
    auto settings = fullRetouch();
    settings.bypass = true;
    settings.sharpen = 0;
    settings.tone = RetouchTone::natural;
    // The first frames load the compiled kernels.
    for (int i = 0; i < warmUpFrames; ++i) {
        pipeline.process(scene.frame, video::MediaTime::invalid(), settings);
    }
    RetouchStageTimings sum;
    for (auto _ : state) {
        addTimings(sum, pipeline.process(scene.frame, video::MediaTime::invalid(), settings).timings);
    }
    state.counters["ms_per_frame"] = sum.totalMs / double(state.iterations());
}

// A full retouch with the model runner's kind of fields (the runner passed selects its type).
template <typename Runner>
void FullRetouch(benchmark::State& state, Runner, PortraitMouth mouth) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const auto scene = makePortraitScene(width, height, mouth);
    const auto field = portraitPerspectiveField(scene, fullRetouch());
    if (!field) {
        state.SkipWithError("no face mesh in the portrait");
        return;
    }
    bench::startPassProfile();
    RetouchPipeline pipeline(RetouchPipelineConfiguration(width, height, 3, RetouchCompositePath::fused, false, true),
                             std::make_shared<Runner>());
    const auto retouch = [&] {
        return pipeline.process(scene.frame, video::MediaTime::invalid(), fullRetouch(), scene.landmarks, std::nullopt,
                                field);
    };
    for (int i = 0; i < warmUpFrames; ++i) {
        retouch();
    }
    gpu::takeCommandProfile();
    RetouchStageTimings sum;
    for (auto _ : state) {
        addTimings(sum, retouch().timings);
    }
    reportShares(state, sum);
    bench::reportPassProfile(state, sum.totalMs / double(state.iterations()), width, height);
}

void frameSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Passthrough)->Apply(frameSizes);
BENCHMARK_CAPTURE(FullRetouch, ZeroFields, ZeroModelRunner{}, PortraitMouth::closed)->Apply(frameSizes);
BENCHMARK_CAPTURE(FullRetouch, ActiveFields, ConstantFieldRunner{}, PortraitMouth::closed)->Apply(frameSizes);
BENCHMARK_CAPTURE(FullRetouch, ActiveFieldsOpenMouth, ConstantFieldRunner{}, PortraitMouth::open)->Apply(frameSizes);

} // namespace
