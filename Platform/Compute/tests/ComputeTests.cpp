/*
 * Exercises the compute layer end to end on the system's default OpenCL device. One device,
 * library and command queue are made once and shared by every test. Kernels in kernelSource take
 * each texture as a pixel pointer plus a TextureInfo record, and results are checked on the CPU
 * after a blit into a shared buffer or through a pixel buffer lock. The tests cover both
 * successful work and requests that must fail: compile errors, unknown kernels, unsuitable
 * texture-cache requests, and commands that put a command buffer into its error state.
 */
#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/ComputeError.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Compute/TextureCache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace gpu;

namespace {

// Every kernel indexes rows by rowPitch, which is in pixels, rather than by width, so padded rows
// are stepped over. Every kernel also returns for ids beyond width or height, so threads outside
// the texture write nothing.
const char* const kernelSource = R"CL(
typedef struct { uint width; uint height; uint rowPitch; uint reserved; } TextureInfo;

kernel void fillRamp(global float* out, TextureInfo outInfo, float scale) {
    uint x = get_global_id(0), y = get_global_id(1);
    if (x >= outInfo.width || y >= outInfo.height) return;
    out[y * outInfo.rowPitch + x] = (float)(x + 100 * y) * scale;
}

kernel void addTextures(global const float* a, TextureInfo aInfo, global const float* b, TextureInfo bInfo,
                        global float* out, TextureInfo outInfo) {
    uint x = get_global_id(0), y = get_global_id(1);
    if (x >= outInfo.width || y >= outInfo.height) return;
    out[y * outInfo.rowPitch + x] = a[y * aInfo.rowPitch + x] + b[y * bInfo.rowPitch + x];
}

kernel void invertPixels(global uchar4* pixels, TextureInfo info) {
    uint x = get_global_id(0), y = get_global_id(1);
    if (x >= info.width || y >= info.height) return;
    pixels[y * info.rowPitch + x] = (uchar4)(255) - pixels[y * info.rowPitch + x];
}

typedef struct { float offset; uint count; } SumParameters;

kernel void sumIntoRow(global float* out, TextureInfo outInfo, global const float* values, SumParameters parameters) {
    uint x = get_global_id(0), y = get_global_id(1);
    if (x >= outInfo.width || y >= outInfo.height) return;
    float sum = parameters.offset;
    for (uint i = 0; i < parameters.count; ++i) sum += values[i];
    out[y * outInfo.rowPitch + x] = sum;
}
)CL";

class ComputeTest : public ::testing::Test {
protected:
    // When no device is found, ASSERT_NE returns from this function before the library and queue
    // are made.
    static void SetUpTestSuite() {
        device = Device::systemDefault();
        ASSERT_NE(device, nullptr) << "no OpenCL device";
        // makeLibrary throws ComputeError if kernelSource does not compile.
        library = device->makeLibrary(kernelSource);
        queue = device->makeCommandQueue();
    }

    static std::shared_ptr<ComputePipelineState> pipeline(const std::string& name) {
        const auto function = library->makeFunction(name);
        EXPECT_TRUE(function.has_value()) << name;
        return device->makeComputePipelineState(*function);
    }

    static std::shared_ptr<Texture> texture(PixelFormat format, int width, int height) {
        // Textures get both read and write usage, because the tests write results into them and
        // read them back.
        return device->makeTexture({format, width, height, textureUsageShaderRead | textureUsageShaderWrite});
    }

    // The texture's pixels as floats, read back through a blit into a shared buffer.
    static std::vector<float> readFloats(const std::shared_ptr<Texture>& source) {
        // Four bytes per pixel suits the r32Float textures this helper is used on. The buffer is
        // packed with no row padding, so values[y * width + x] is pixel (x, y).
        const std::size_t rowBytes = static_cast<std::size_t>(source->width()) * 4;
        auto buffer = device->makeBuffer(rowBytes * static_cast<std::size_t>(source->height()));
        auto commandBuffer = queue->makeCommandBuffer();
        commandBuffer->makeBlitCommandEncoder().copy(
            source, buffer, rowBytes, {static_cast<std::size_t>(source->width()), static_cast<std::size_t>(source->height())});
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        EXPECT_EQ(commandBuffer->status(), CommandBuffer::Status::completed);
        const auto* values = static_cast<const float*>(buffer->contents());
        // A 37 x 19 texture gives 703 floats.
        return {values, values + source->width() * source->height()};
    }

    static void dispatch(ComputeCommandEncoder& encoder, const std::shared_ptr<Texture>& output) {
        // Threadgroups are 8 x 16. A 37 x 19 grid is a multiple of neither, and the kernels'
        // bounds checks cover the excess.
        encoder.dispatchThreads({static_cast<std::size_t>(output->width()), static_cast<std::size_t>(output->height())},
                                {8, 16});
    }

    static inline std::shared_ptr<Device> device;
    static inline std::shared_ptr<Library> library;
    static inline std::shared_ptr<CommandQueue> queue;
};

TEST_F(ComputeTest, SourceThatDoesNotCompileThrowsTheCompilerLog) {
    try {
        // The name undefinedThing is not declared in the source, so the compiler's log should
        // mention it.
        device->makeLibrary("kernel void broken(global float* out) { out[0] = undefinedThing; }");
        FAIL() << "the source compiled";
    } catch (const ComputeError& error) {
        EXPECT_NE(std::string(error.what()).find("undefinedThing"), std::string::npos) << error.what();
    }
}

TEST_F(ComputeTest, FunctionsAreFoundByKernelName) {
    EXPECT_FALSE(library->makeFunction("noSuchKernel").has_value());
    const auto add = pipeline("addTextures");
    EXPECT_EQ(add->functionName(), "addTextures");
    // addTextures takes three textures, each passed as two arguments, which makes 6.
    EXPECT_EQ(add->argumentCount(), 6u);
    EXPECT_GE(add->threadExecutionWidth(), 1u);
    EXPECT_GE(add->maxTotalThreadsPerThreadgroup(), add->threadExecutionWidth());
}

// Grids that are no multiple of the threadgroup, and rows padded beyond the width, still reach
// every pixel exactly once; dispatches in one command buffer run in encoding order.
TEST_F(ComputeTest, DispatchesRunInOrderOverOddGrids) {
    const int width = 37;
    const int height = 19;
    auto ramp = texture(PixelFormat::r32Float, width, height);
    auto doubled = texture(PixelFormat::r32Float, width, height);
    // The texture's rows must be padded beyond 37 * 4 = 148 bytes (alignment to 64 gives 192).
    // Otherwise a kernel indexing by width instead of rowPitch would still pass.
    ASSERT_GT(ramp->bytesPerRow(), static_cast<std::size_t>(width) * 4);

    auto commandBuffer = queue->makeCommandBuffer();
    auto encoder = commandBuffer->makeComputeCommandEncoder();
    encoder.setComputePipelineState(pipeline("fillRamp"));
    encoder.setTexture(ramp, 0);
    // fillRamp writes (x + 100y) * 0.5, so pixel (3, 2) gets 101.5.
    const float scale = 0.5f;
    encoder.setBytes(&scale, sizeof(scale), 0);
    dispatch(encoder, ramp);
    encoder.setComputePipelineState(pipeline("addTextures"));
    encoder.setTexture(ramp, 0);
    // ramp is read twice, so doubled holds x + 100y only if fillRamp finished before addTextures
    // ran.
    encoder.setTexture(ramp, 1);
    encoder.setTexture(doubled, 2);
    dispatch(encoder, doubled);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // error() is optional. The message is only evaluated when the assertion fails.
    ASSERT_FALSE(commandBuffer->error()) << commandBuffer->error()->what();

    const auto values = readFloats(doubled);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // ASSERT stops at the first wrong pixel and prints its coordinates.
            ASSERT_FLOAT_EQ(values[y * width + x], static_cast<float>(x + 100 * y)) << x << "," << y;
        }
    }
}

TEST_F(ComputeTest, BuffersAndInlineRecordsReachTheKernel) {
    auto values = device->makeBuffer(4 * sizeof(float));
    ASSERT_NE(values, nullptr);
    const float numbers[4] = {1, 2, 3, 4.5f};
    // The buffer is written through contents() before commit, while no command buffer uses it.
    std::memcpy(values->contents(), numbers, sizeof(numbers));
    // This layout matches the kernel's SumParameters: a float, then a 32-bit unsigned value,
    // passed by value through setBytes.
    struct {
        float offset;
        std::uint32_t count;
    } parameters{100, 4};
    // Every pixel of the 3 x 2 output gets the same sum: 100 + 1 + 2 + 3 + 4.5 = 110.5.
    auto out = texture(PixelFormat::r32Float, 3, 2);

    auto commandBuffer = queue->makeCommandBuffer();
    auto encoder = commandBuffer->makeComputeCommandEncoder();
    encoder.setComputePipelineState(pipeline("sumIntoRow"));
    encoder.setTexture(out, 0);
    encoder.setBuffer(values, 0);
    encoder.setBytes(&parameters, sizeof(parameters), 1);
    dispatch(encoder, out);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();

    for (const float value : readFloats(out)) {
        EXPECT_FLOAT_EQ(value, 110.5f);
    }
}

// A pixel-buffer texture works on the buffer's own memory: what the CPU wrote, the kernel reads,
// and what the kernel wrote, the CPU reads after the wait.
TEST_F(ComputeTest, PixelBufferTexturesShareTheBuffersMemory) {
    // This is a 5 x 3 buffer with 4-byte pixels. Rows are always addressed through the buffer's
    // own bytesPerRow.
    auto pixelBuffer = video::PixelBuffer::create(5, 3, video::kPixelFormat32BGRA).buffer;
    {
        // The lock's scope ends before the texture is made and the kernel runs.
        video::PixelBufferLock lock(*pixelBuffer);
        for (int y = 0; y < 3; ++y) {
            auto* row = lock.data<std::uint8_t>() + y * pixelBuffer->bytesPerRow();
            for (int i = 0; i < 5 * 4; ++i) {
                // Byte i of row y gets 10y + i. The largest value is 39 (row 2, byte 19), which
                // the kernel turns into 255 - 39 = 216.
                row[i] = static_cast<std::uint8_t>(10 * y + i);
            }
        }
    }
    auto cache = TextureCache::create(device).cache;
    // bgra8Unorm has the plane's 4-byte pixels, and the texture covers the whole 5 x 3 plane.
    auto view = cache->makeTexture(pixelBuffer, PixelFormat::bgra8Unorm, 5, 3);
    ASSERT_EQ(view.status, video::kCVReturnSuccess);

    auto commandBuffer = queue->makeCommandBuffer();
    auto encoder = commandBuffer->makeComputeCommandEncoder();
    encoder.setComputePipelineState(pipeline("invertPixels"));
    encoder.setTexture(view.texture, 0);
    dispatch(encoder, view.texture);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed);

    // Reading after the wait checks that the kernel's writes landed in the pixel buffer's own
    // memory.
    video::PixelBufferLock lock(*pixelBuffer, video::LockFlags::readOnly);
    for (int y = 0; y < 3; ++y) {
        const auto* row = lock.data<std::uint8_t>() + y * pixelBuffer->bytesPerRow();
        for (int i = 0; i < 5 * 4; ++i) {
            ASSERT_EQ(row[i], 255 - (10 * y + i)) << y << "," << i;
        }
    }
}

TEST_F(ComputeTest, TextureCacheRefusesUnsuitedRequests) {
    auto cache = TextureCache::create(device).cache;
    auto bgra = video::PixelBuffer::create(8, 4, video::kPixelFormat32BGRA).buffer;
    struct Case {
        video::PixelBufferRef buffer;
        PixelFormat format;
        int width;
        int height;
        video::CVReturn status;
    };
    // The cases follow makeTexture's check order: a missing buffer, a 16-byte and a 1-byte format
    // against 4-byte pixels, a width one beyond the plane's 8, a zero width, and finally a request
    // that fits.
    const Case cases[] = {
        {nullptr, PixelFormat::bgra8Unorm, 8, 4, video::kCVReturnInvalidArgument},
        {bgra, PixelFormat::rgba32Float, 8, 4, video::kCVReturnInvalidPixelFormat},
        {bgra, PixelFormat::r8Unorm, 8, 4, video::kCVReturnInvalidPixelFormat},
        {bgra, PixelFormat::bgra8Unorm, 9, 4, video::kCVReturnInvalidSize},
        {bgra, PixelFormat::bgra8Unorm, 0, 4, video::kCVReturnInvalidSize},
        {bgra, PixelFormat::bgra8Unorm, 8, 4, video::kCVReturnSuccess},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache->makeTexture(c.buffer, c.format, c.width, c.height).status, c.status);
    }
    EXPECT_EQ(TextureCache::create(nullptr).status, video::kCVReturnInvalidArgument);
}

// Buffer to texture, texture to texture of another row pitch, texture back to buffer: rows of
// bytes (R8, 6 wide) and rows of whole words that end in a partial run (BGRA, 37 wide).
TEST_F(ComputeTest, BlitsCopyBetweenBuffersAndTexturesOfAnyPitch) {
    // The 6-byte R8 rows are not a multiple of 4 bytes. The 37 BGRA pixels make 148-byte rows, or
    // 37 words, which is not a multiple of sixteen.
    for (const auto& [format, width] : {std::pair(PixelFormat::r8Unorm, 6), std::pair(PixelFormat::bgra8Unorm, 37)}) {
        SCOPED_TRACE(width);
        const int height = 4;
        const std::size_t rowBytes = std::size_t(width) * bytesPerPixel(format);
        auto source = device->makeBuffer(rowBytes * height);
        auto* bytes = static_cast<std::uint8_t*>(source->contents());
        for (std::size_t i = 0; i < rowBytes * height; ++i) {
            // Neighbouring bytes differ by 7 modulo 256, so a shifted or dropped row shows up in
            // the comparison.
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        }
        auto narrow = texture(format, width, height);
        // At 100 pixels wide, this texture's row pitch differs from the narrow one's, so the
        // middle copy changes pitch.
        auto wide = texture(format, 100, height);
        auto back = device->makeBuffer(rowBytes * height);
        const Size size{std::size_t(width), std::size_t(height)};

        auto commandBuffer = queue->makeCommandBuffer();
        auto blit = commandBuffer->makeBlitCommandEncoder();
        // The three copies share one command buffer, and each reads what the one before it wrote.
        // The round trip must return the source bytes unchanged.
        blit.copy(source, rowBytes, narrow, size);
        blit.copy(narrow, wide, size);
        blit.copy(wide, back, rowBytes, size);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed);
        EXPECT_EQ(std::memcmp(back->contents(), source->contents(), rowBytes * height), 0);
    }
}

TEST_F(ComputeTest, CommandsThatCannotRunFailTheCommandBuffer) {
    auto out = texture(PixelFormat::r32Float, 4, 4);
    // The pixel sizes are 4 and 1 bytes, which the third case relies on.
    auto other = texture(PixelFormat::r8Unorm, 4, 4);
    struct Case {
        const char* name;
        std::function<void(CommandBuffer&)> encode;
        std::string mentions;
    };
    const Case cases[] = {
        {"missing argument",
         [&](CommandBuffer& commandBuffer) {
             auto encoder = commandBuffer.makeComputeCommandEncoder();
             // fillRamp needs three arguments, but the texture supplies only two, so scale is
             // never set.
             encoder.setComputePipelineState(pipeline("fillRamp"));
             encoder.setTexture(out, 0);
             dispatch(encoder, out);
         },
         "fillRamp"},
        {"gap in texture indices",
         [&](CommandBuffer& commandBuffer) {
             auto encoder = commandBuffer.makeComputeCommandEncoder();
             encoder.setComputePipelineState(pipeline("invertPixels"));
             // invertPixels expects its texture at index 0, so setting index 1 leaves a gap.
             encoder.setTexture(out, 1);
             dispatch(encoder, out);
         },
         "invertPixels"},
        {"copy between pixel sizes",
         [&](CommandBuffer& commandBuffer) { commandBuffer.makeBlitCommandEncoder().copy(out, other, {4, 4}); },
         "copy"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh command buffer, so one case's error cannot affect the next.
        auto commandBuffer = queue->makeCommandBuffer();
        c.encode(*commandBuffer);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        EXPECT_EQ(commandBuffer->status(), CommandBuffer::Status::error) << c.name;
        ASSERT_TRUE(commandBuffer->error().has_value()) << c.name;
        // Each message must name the failing kernel, or "copy" for the blit, so the failure can be
        // traced back to its command.
        EXPECT_NE(std::string(commandBuffer->error()->what()).find(c.mentions), std::string::npos)
            << commandBuffer->error()->what();
    }
}

} // namespace
