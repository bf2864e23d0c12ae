#pragma once

#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandProfile.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <string>

// The device time of each GPU pass of a benchmark's frames, against the memory-bandwidth floor
// of its frame size: one read and one write of every pixel, by a copy kernel of sixteen pixels
// per work item on the same device (so with the same threads).
namespace bench {

// Call before the pipeline is made: only queues made afterwards time their passes.
inline void startPassProfile() {
    gpu::startCommandProfiling();
    gpu::takeCommandProfile();
}

// Milliseconds of the fastest of `runs` copies of a width x height BGRA frame.
inline double bandwidthFloorMs(int width, int height, int runs = 30) {
    static const char* const source = R"CL(
typedef struct { uint width; uint height; uint rowPitch; uint reserved; } TextureInfo;
kernel void copyRuns(global const uint* src, TextureInfo srcInfo, global uint* dst, TextureInfo dstInfo) {
    size_t x = get_global_id(0) * 16, y = get_global_id(1);
    if (x >= dstInfo.width || y >= dstInfo.height) return;
    vstore16(vload16(0, src + y * srcInfo.rowPitch + x), 0, dst + y * dstInfo.rowPitch + x);
}
)CL";
    const auto device = gpu::Device::systemDefault();
    const auto pipeline = device->makeComputePipelineState(*device->makeLibrary(source)->makeFunction("copyRuns"));
    const gpu::TextureDescriptor descriptor{gpu::PixelFormat::bgra8Unorm, width, height, 7};
    const std::shared_ptr<gpu::Texture> from = device->makeTexture(descriptor), to = device->makeTexture(descriptor);
    const auto queue = device->makeCommandQueue();
    double fastest = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeComputeCommandEncoder();
        encoder.setComputePipelineState(pipeline);
        encoder.setTexture(from, 0);
        encoder.setTexture(to, 1);
        encoder.dispatchThreads({std::size_t(width + 15) / 16, std::size_t(height)}, {16, 16});
        const auto start = foundation::hostTimeNanoseconds();
        commands->commit();
        commands->waitUntilCompleted();
        fastest = std::min(fastest, foundation::millisecondsSince(start));
    }
    return fastest;
}

// Counters: each pass's milliseconds per frame and share of the frame, the floor, and each
// whole-frame pass as a multiple of the floor.
inline void reportPassProfile(benchmark::State& state, double frameMs, int width, int height) {
    const double frames = std::max<double>(double(state.iterations()), 1);
    const auto profile = gpu::takeCommandProfile();
    const double floor = bandwidthFloorMs(width, height);
    gpu::takeCommandProfile(); // the floor's own copies
    state.counters["floor_ms"] = floor;
    const std::string frameCopy = "copy " + std::to_string(width) + "x" + std::to_string(height);
    const auto wholeFrame = [&](const std::string& label) {
        return label == frameCopy || label == "copyFrameKernel" || label == "copyMirrorKernel" ||
               label == "qualityCasSharpenKernel" || label == "toneGradeKernel" || label == "perspectiveWarpKernel" ||
               label == "pasteMirrorFusedKernel";
    };
    for (const auto& [label, cost] : profile) {
        const double ms = cost.milliseconds / frames;
        state.counters[label + "_ms"] = ms;
        state.counters[label + "_share"] = ms / std::max(frameMs, 1e-9);
        if (wholeFrame(label)) {
            state.counters[label + "_floors"] = ms / floor;
        }
    }
}

} // namespace bench
