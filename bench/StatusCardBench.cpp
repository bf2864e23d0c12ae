// A status card's first draw (typesetting both lines and rendering the card at a new size or
// text) and its redraw (the cached card copied into a pooled BGRA buffer, as at every pump tick
// while the camera stays silent), at 1280 x 720 and 1920 x 1080. The cold draw is the process's
// very first card: it also loads the font configuration and touches fresh memory.
#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace pallavorn;

void coldFirstDraw(benchmark::State& state) {
    for (auto _ : state) {
        auto image = PallavornCameraFrameSource::makeStatusCardImage(statusCardCopy(CaptureIssue::captureFailure),
                                                                     1280, 720);
        benchmark::DoNotOptimize(image);
    }
}

void firstDraw(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const StatusCardCopy copy = statusCardCopy(CaptureIssue::noCamera);
    for (auto _ : state) {
        auto image = PallavornCameraFrameSource::makeStatusCardImage(copy, width, height);
        benchmark::DoNotOptimize(image);
    }
}

void redraw(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const auto image = PallavornCameraFrameSource::makeStatusCardImage(statusCardCopy(CaptureIssue::noCamera),
                                                                       width, height);
    const auto pool = PallavornCameraFrameSource::makeBlackPixelBufferPool(width, height);
    for (auto _ : state) {
        auto buffer = pool->createPixelBuffer().buffer;
        video::PixelBufferLock lock(*buffer);
        auto context = graphics::BitmapContext::create(lock.data(), width, height, buffer->bytesPerRow());
        context->drawImage(*image, {0, 0, double(width), double(height)});
        benchmark::DoNotOptimize(buffer);
    }
}

} // namespace

BENCHMARK(coldFirstDraw)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(firstDraw)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(redraw)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
