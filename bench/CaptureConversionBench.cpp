// The cost of turning one 1920x1080 camera frame into a BGRA pixel buffer, for the two layouts
// webcams send at that size: YUYV and motion JPEG.
#include "Platform/Capture/FrameConverter.hpp"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

// Smooth gradients with some fine detail, so that the JPEG is about as large as a camera's.
std::uint8_t sample(int x, int y, int channel) {
    return static_cast<std::uint8_t>((x * (channel + 1) / 8 + y / 4 + ((x ^ y) & 15)) & 0xFF);
}

std::vector<std::uint8_t> yuyvFrame() {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frameWidth) * frameHeight * 2);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth * 2; ++x) {
            bytes[static_cast<std::size_t>(y) * frameWidth * 2 + x] = sample(x, y, x & 1);
        }
    }
    return bytes;
}

// 4:2:2 at quality 80, as webcams encode.
std::vector<std::uint8_t> mjpegFrame() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frameWidth) * frameHeight * 3);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                rgb[(static_cast<std::size_t>(y) * frameWidth + x) * 3 + c] = sample(x, y, c);
            }
        }
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder, rgb.data(), frameWidth, frameWidth * 3, frameHeight, TJPF_RGB, &jpeg, &size, TJSAMP_422,
                    80, 0) != 0) {
        throw std::runtime_error("Could not encode the benchmark frame.");
    }
    std::vector<std::uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return bytes;
}

void convert(benchmark::State& state, const capture::RawFrame& frame, int width, int height) {
    capture::FrameConverter converter;
    for (auto _ : state) {
        auto buffer = converter.convert(frame, width, height, false);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_YUYV1080pToBGRA(benchmark::State& state) {
    const auto bytes = yuyvFrame();
    convert(state,
            {capture::kMediaSubTypeYUYV, frameWidth, frameHeight, static_cast<std::size_t>(frameWidth) * 2, bytes, 0,
             false},
            0, 0);
}

void BM_MJPEG1080pToBGRA(benchmark::State& state) {
    const auto bytes = mjpegFrame();
    state.counters["jpegBytes"] = static_cast<double>(bytes.size());
    convert(state, {capture::kMediaSubTypeMJPEG, frameWidth, frameHeight, 0, bytes, 0, false}, 0, 0);
}

// The same frames scaled to 1280x720 on the way, as a capture output asking for that size does.
void BM_YUYV1080pToBGRA720p(benchmark::State& state) {
    const auto bytes = yuyvFrame();
    convert(state,
            {capture::kMediaSubTypeYUYV, frameWidth, frameHeight, static_cast<std::size_t>(frameWidth) * 2, bytes, 0,
             false},
            1280, 720);
}

void BM_MJPEG1080pToBGRA720p(benchmark::State& state) {
    const auto bytes = mjpegFrame();
    convert(state, {capture::kMediaSubTypeMJPEG, frameWidth, frameHeight, 0, bytes, 0, false}, 1280, 720);
}

} // namespace

BENCHMARK(BM_YUYV1080pToBGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MJPEG1080pToBGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUYV1080pToBGRA720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MJPEG1080pToBGRA720p)->Unit(benchmark::kMillisecond);
