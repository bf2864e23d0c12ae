/*
 * Exercises pixel buffers and their pools through their public calls only. It covers
 * four-character format codes, per-format plane layout and alignment, refusal of bad sizes and
 * unknown formats, lock-scoped access to pixel memory, and a pool's reuse, growth and threshold
 * rules. Buffers come from PixelBuffer::create or a pool's createPixelBuffer, each of which
 * returns a status together with a buffer; the tests check the status before they dereference the
 * buffer. The pool tests rely on a buffer returning to the pool when its holder goes out of scope,
 * and on a buffer keeping its memory after its pool is gone.
 */
#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace video;

// The first character lands in the top byte: the '4' of "420v" is the 0x34 at the high end, and
// fourCCText reverses the mapping.
TEST(FourCC, CodesReadMostSignificantByteFirst) {
    EXPECT_EQ(kPixelFormat32BGRA, 0x42475241u);
    EXPECT_EQ(fourCC("420v"), 0x34323076u);
    EXPECT_EQ(fourCCText(0x42475241u), "BGRA");
}

TEST(PixelBuffer, LayoutOfPackedAndBiPlanarFormats) {
    struct Case {
        OSType format;
        int width;
        int height;
        std::size_t planes;
        std::size_t minimumRowBytes;
    };
    // Minimum row bytes are width times bytes per pixel: 1281 × 4 for BGRA, 5 × 16 = 80 for four
    // float components, and 8 for yuvs, where two pixels share four bytes so 3 pixels round up to
    // 4. For the bi-planar format the minimum is the luma plane's 5 bytes.
    const Case cases[] = {
        {kPixelFormat32BGRA, 1281, 3, 1, 1281 * 4},
        {kPixelFormatOneComponent8, 7, 7, 1, 7},
        {kPixelFormat128RGBAFloat, 5, 2, 1, 80},
        {kPixelFormat422YpCbCr8_yuvs, 3, 2, 1, 8},
        {kPixelFormat420YpCbCr8BiPlanarVideoRange, 5, 3, 2, 5},
    };
    for (const auto& c : cases) {
        auto made = PixelBuffer::create(c.width, c.height, c.format);
        ASSERT_EQ(made.status, kCVReturnSuccess) << fourCCText(c.format);
        const auto& buffer = *made.buffer;
        EXPECT_EQ(buffer.planeCount(), c.planes);
        EXPECT_GE(buffer.bytesPerRow(), c.minimumRowBytes);
        // Rows are padded to a multiple of 64 bytes, so 1281 × 4 = 5124 becomes at least 5184; the
        // test checks only the multiple, not the exact padding.
        EXPECT_EQ(buffer.bytesPerRow() % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.deviceMemory()) % 4096, 0u);
    }
    // A 4:2:0 chroma plane halves each dimension, rounding up: 5 × 3 gives 3 × 2, and each row
    // holds 3 interleaved Cb/Cr pairs, so at least 6 bytes.
    auto nv12 = PixelBuffer::create(5, 3, kPixelFormat420YpCbCr8BiPlanarFullRange).buffer;
    EXPECT_EQ(nv12->widthOfPlane(1), 3);
    EXPECT_EQ(nv12->heightOfPlane(1), 2);
    EXPECT_GE(nv12->bytesPerRowOfPlane(1), 6u);
}

TEST(PixelBuffer, RefusesBadSizesAndFormats) {
    EXPECT_EQ(PixelBuffer::create(-1, 10, kPixelFormat32BGRA).status, kCVReturnInvalidSize);
    // A height of 40000 is refused even though the width is small.
    EXPECT_EQ(PixelBuffer::create(10, 40000, kPixelFormat32BGRA).status, kCVReturnInvalidSize);
    EXPECT_EQ(PixelBuffer::create(10, 10, fourCC("zzzz")).status, kCVReturnInvalidPixelFormat);
    // An empty image is a valid buffer; consumers refuse it where they need pixels.
    auto empty = PixelBuffer::create(0, 720, kPixelFormat32BGRA);
    ASSERT_EQ(empty.status, kCVReturnSuccess);
    EXPECT_EQ(empty.buffer->width(), 0);
}

TEST(PixelBuffer, BaseAddressIsReachableOnlyWhileLocked) {
    auto buffer = PixelBuffer::create(4, 4, kPixelFormat32BGRA).buffer;
    // Outside a lock the base address is null; PixelBufferLock makes it reachable for its scope
    // and unlocks on exit, so a further unlock finds nothing to undo and reports an invalid
    // argument.
    EXPECT_EQ(buffer->baseAddress(), nullptr);
    {
        PixelBufferLock lock(*buffer, LockFlags::readOnly);
        ASSERT_TRUE(lock.locked());
        EXPECT_NE(lock.data(), nullptr);
        EXPECT_EQ(lock.data<std::uint8_t>()[0], 0); // new buffers are zero-filled
    }
    EXPECT_EQ(buffer->baseAddress(), nullptr);
    EXPECT_EQ(buffer->unlockBaseAddress(), kCVReturnInvalidArgument);
}

TEST(PixelBufferPool, ReleasedBuffersAreReused) {
    // The fourth setting, 3, makes three buffers up front. Taking one leaves two free, dropping it
    // at the end of the block returns it, and the next request gets the same memory back.
    auto created = PixelBufferPool::create({320, 512, kPixelFormat32BGRA, 3});
    ASSERT_EQ(created.status, kCVReturnSuccess);
    auto& pool = *created.pool;
    EXPECT_EQ(pool.bufferCount(), 3u);

    std::byte* firstMemory = nullptr;
    {
        auto first = pool.createPixelBuffer();
        ASSERT_EQ(first.status, kCVReturnSuccess);
        firstMemory = first.buffer->deviceMemory();
        EXPECT_EQ(first.buffer->width(), 320);
        EXPECT_EQ(pool.freeBufferCount(), 2u);
    }
    EXPECT_EQ(pool.freeBufferCount(), 3u);
    auto again = pool.createPixelBuffer();
    EXPECT_EQ(again.buffer->deviceMemory(), firstMemory);
}

TEST(PixelBufferPool, GrowsOnDemandUnlessAThresholdForbidsIt) {
    auto pool = PixelBufferPool::create({16, 16, kPixelFormat32BGRA, 2}).pool;
    auto a = pool->createPixelBuffer();
    auto b = pool->createPixelBuffer();
    // The argument 2 is an allocation threshold: with two buffers out and none free, a new one
    // would make three, so the call is refused and yields no buffer. The same call without a
    // threshold grows the pool to 3.
    auto refused = pool->createPixelBuffer(2);
    EXPECT_EQ(refused.status, kCVReturnWouldExceedAllocationThreshold);
    EXPECT_EQ(refused.buffer, nullptr);
    auto grown = pool->createPixelBuffer();
    EXPECT_EQ(grown.status, kCVReturnSuccess);
    EXPECT_EQ(pool->bufferCount(), 3u);
}

TEST(PixelBufferPool, CreationFailsWithTheStatusOfABadSizeAndBuffersOutliveThePool) {
    EXPECT_EQ(PixelBufferPool::create({-4, 4, kPixelFormat32BGRA, 1}).status, kCVReturnInvalidSize);
    PixelBufferRef survivor;
    {
        auto pool = PixelBufferPool::create({8, 8, kPixelFormat32BGRA, 1}).pool;
        survivor = pool->createPixelBuffer().buffer;
    }
    // The lock is taken without flags so the buffer can be written; the byte written reads back
    // after the pool's scope has ended.
    PixelBufferLock lock(*survivor);
    lock.data<std::uint8_t>()[0] = 7; // still valid memory after the pool is gone
    EXPECT_EQ(lock.data<std::uint8_t>()[0], 7);
}
