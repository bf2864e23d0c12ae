// Milliseconds per frame of a frame's whole road at 1280 x 720 and 1920 x 1080, in the hosts'
// order: face mesh (the tracked region, or the detector first while searching), mapping to the
// 93 landmarks, crop-eye calibration, perspective field, retouch pipeline and export; with each
// stage's share of the frame, each GPU pass's time and share and the memory-bandwidth floor of
// the frame size (see bench/PassProfile.hpp; run with --benchmark_counters_tabular=true to read
// them as columns). The open-mouth portrait also runs the teeth model and pass.
#include "PallavornCore/Tracking/tests/HostFrameRoad.hpp"
#include "bench/PassProfile.hpp"
#include "bench/PortraitScene.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace pallavorn;
using tracking_test::HostFrameRoad;

constexpr int warmUpFrames = 3;

// The extension's kind of frame: every effect on, a tone and the perspective correction.
RetouchSettings everyEffect() {
    return {0.7f, 0.5f, 0.5f, 0.5f, 0.4f, 0.4f, 1, 0.3f, RetouchTone::warm, 0.6f, 0, false, false, RetouchDebugMode::off};
}

struct Totals {
    HostFrameRoad::StageTimes sum;
    RetouchStageTimings pipeline;

    void add(const HostFrameRoad::StageTimes& frame, const RetouchStageTimings& stages) {
        pipeline.cropMs += stages.cropMs;
        pipeline.skinModelMs += stages.skinModelMs;
        pipeline.teethModelMs += stages.teethModelMs;
        pipeline.pasteMs += stages.pasteMs;
        sum.mesh += frame.mesh;
        sum.mapping += frame.mapping;
        sum.calibration += frame.calibration;
        sum.perspectiveField += frame.perspectiveField;
        sum.pipeline += frame.pipeline;
        sum.exporting += frame.exporting;
    }

    void report(benchmark::State& state, int width, int height) const {
        const double total = std::max(
            sum.mesh + sum.mapping + sum.calibration + sum.perspectiveField + sum.pipeline + sum.exporting, 1e-9);
        state.counters["ms_per_frame"] = total / double(state.iterations());
        bench::reportPassProfile(state, total / double(state.iterations()), width, height);
        state.counters["mesh_share"] = sum.mesh / total;
        state.counters["mapping_share"] = sum.mapping / total;
        state.counters["calibration_share"] = sum.calibration / total;
        state.counters["field_share"] = sum.perspectiveField / total;
        state.counters["pipeline_share"] = sum.pipeline / total;
        state.counters["export_share"] = sum.exporting / total;
        // Within the pipeline: the model-input crops, the models, and the render's wait for its passes.
        const double frames = std::max<double>(double(state.iterations()), 1);
        state.counters["crop_wait_ms"] = pipeline.cropMs / frames;
        state.counters["skin_model_ms"] = pipeline.skinModelMs / frames;
        state.counters["teeth_model_ms"] = pipeline.teethModelMs / frames;
        state.counters["render_wait_ms"] = pipeline.pasteMs / frames;
    }
};

// The road for the benchmark's frame size, past the first frames that load the models' plans
// and the compiled kernels, following the portrait's face. Passes are timed from then on.
struct WarmRoad {
    WarmRoad(const benchmark::State& state, PortraitMouth mouth)
        : width(int(state.range(0))),
          height(int(state.range(1))),
          scene(makePortraitScene(width, height, mouth)),
          road(RetouchPipelineConfiguration(width, height, 3, RetouchCompositePath::fused, false, true)) {
        for (int i = 0; i < warmUpFrames; ++i) {
            road.run(scene.frame, everyEffect());
        }
        gpu::takeCommandProfile();
    }

    int width;
    int height;
    PortraitScene scene;
    HostFrameRoad road;
};

// Frames of the portrait. Tracked: the face is followed from the frame before, one mesh run on
// the predicted region. Found afresh: each comes after a frame without a face (not timed), so the
// detector runs before the mesh.
void PortraitFrames(benchmark::State& state, bool foundAfresh, PortraitMouth mouth) {
    bench::startPassProfile();
    WarmRoad warm(state, mouth);
    graphics::Image grey{warm.width, warm.height, std::vector<std::uint8_t>(std::size_t(warm.width) * warm.height * 4, 128)};
    const auto blank = graphics::makeBGRAPixelBuffer(grey);
    Totals totals;
    for (auto _ : state) {
        if (foundAfresh) {
            state.PauseTiming();
            warm.road.run(blank, everyEffect());
            gpu::takeCommandProfile();
            state.ResumeTiming();
        }
        const auto frame = warm.road.run(warm.scene.frame, everyEffect());
        if (!frame.mesh) {
            state.SkipWithError("no face in the portrait");
            break;
        }
        if (mouth == PortraitMouth::open && !frame.result.diagnostics->mouthOpen) {
            state.SkipWithError("the mesh found the portrait's mouth closed");
            break;
        }
        totals.add(frame.times, frame.result.timings);
    }
    totals.report(state, warm.width, warm.height);
}

void frameSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(PortraitFrames, Tracked, false, PortraitMouth::closed)->Apply(frameSizes);
BENCHMARK_CAPTURE(PortraitFrames, TrackedOpenMouth, false, PortraitMouth::open)->Apply(frameSizes);
BENCHMARK_CAPTURE(PortraitFrames, FoundAfresh, true, PortraitMouth::closed)->Apply(frameSizes);

} // namespace
