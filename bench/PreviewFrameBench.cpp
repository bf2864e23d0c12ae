// Milliseconds per frame of the live preview, from a camera frame to its two 1280 x 720 images
// (scaling, face tracking and retouch, export, rendering both images), for a 1280 x 720 and a
// 1920 x 1080 camera; with each stage's share, as the preview's performance line splits them.
// With GLIMSORA_PREVIEW_PNG_DIR set, the last frame's processed and raw images are written there
// as PNG files.
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "Glimsora/Preview/PreviewProcessor.hpp"
#include "Platform/Graphics/PNGCodec.hpp"
#include "bench/PortraitScene.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace glimsora;

constexpr int warmUpFrames = 3;

// The preview images are BGRA; bytes 0 and 2 are swapped to get RGBA for the PNG writer.
graphics::Image rgbaImage(const PreviewImage& image) {
    graphics::Image result{image.width(), image.height(), std::vector<std::uint8_t>(std::size_t(image.width()) * image.height() * 4)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* bgra = image.pixel(x, y);
            std::uint8_t* rgba = result.pixel(x, y);
            rgba[0] = bgra[2];
            rgba[1] = bgra[1];
            rgba[2] = bgra[0];
            rgba[3] = bgra[3];
        }
    }
    return result;
}

void savePNGs(const PreviewFrame& frame, int cameraWidth, int cameraHeight) {
    // Nothing is written unless GLIMSORA_PREVIEW_PNG_DIR is set.
    const char* folder = std::getenv("GLIMSORA_PREVIEW_PNG_DIR");
    if (folder == nullptr) {
        return;
    }
    // The names carry the camera size, for example preview-raw-1920x1080.png, so the two
    // frame-size runs do not overwrite each other.
    const std::string size = std::to_string(cameraWidth) + "x" + std::to_string(cameraHeight);
    graphics::writePNG(rgbaImage(frame.processed), std::filesystem::path(folder) / ("preview-processed-" + size + ".png"));
    graphics::writePNG(rgbaImage(frame.raw), std::filesystem::path(folder) / ("preview-raw-" + size + ".png"));
}

void PreviewFrames(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    // Only the scene's frame is used here; its landmarks are not.
    const auto cameraFrame = makePortraitScene(width, height).frame;
    auto settingsStore = std::make_shared<PreviewSettingsStore>(FilterSettings().nativeSettings(), 0.55f);
    PreviewProcessor processor(settingsStore, previewModelFolders());
    // These untimed frames take the first-run loading out of the measurement.
    for (int i = 0; i < warmUpFrames; ++i) {
        processor.process(cameraFrame, video::MediaTime::invalid());
    }
    PreviewStageTimings sum;
    // Kept past the loop so the last frame's images can be saved.
    std::optional<PreviewProcessor::Output> output;
    for (auto _ : state) {
        output = processor.process(cameraFrame, video::MediaTime::invalid());
        // Stops at the first frame that is not retouched, because a frame that skips the retouch
        // would skew the stage shares.
        if (output->outputKind != PreviewTelemetryOutput::retouched) {
            state.SkipWithError("the portrait's frame was not retouched");
            break;
        }
        const PreviewStageTimings& t = output->timings;
        sum.resize += t.resize;
        sum.pipeline += t.pipeline;
        sum.exportTime += t.exportTime;
        sum.cgimage += t.cgimage;
        sum.landmarks += t.landmarks;
        sum.skinModel += t.skinModel;
        sum.teethModel += t.teethModel;
        sum.metal += t.metal;
    }
    // The total is the sum of the four top stages. The landmarks, models and metal times are parts
    // of the pipeline, so other is the rest of the pipeline, clamped at 0. The times are in
    // seconds, which is why ms_per_frame multiplies by 1000: 3 s over 100 iterations gives 30 ms.
    const double total = std::max(sum.resize + sum.pipeline + sum.exportTime + sum.cgimage, 1e-9);
    const double other = std::max(sum.pipeline - sum.landmarks - sum.skinModel - sum.teethModel - sum.metal, 0.0);
    state.counters["ms_per_frame"] = total * 1000 / double(state.iterations());
    state.counters["resize_share"] = sum.resize / total;
    state.counters["pipe_share"] = sum.pipeline / total;
    state.counters["lm_share"] = sum.landmarks / total;
    state.counters["skin_share"] = sum.skinModel / total;
    state.counters["teeth_share"] = sum.teethModel / total;
    state.counters["metal_share"] = sum.metal / total;
    state.counters["other_share"] = other / total;
    state.counters["export_share"] = sum.exportTime / total;
    state.counters["cg_share"] = sum.cgimage / total;
    // Empty if the loop never ran.
    if (output) {
        savePNGs(output->frame, width, height);
    }
}

// UseRealTime makes Google Benchmark report wall-clock time, not this thread's CPU time.
BENCHMARK(PreviewFrames)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
