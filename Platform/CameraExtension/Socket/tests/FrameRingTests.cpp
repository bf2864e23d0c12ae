/*
 * Tests for the frame ring: the writer fills its slots in turn and returns a notice for each
 * frame, and a view opened on the ring's descriptor reads a notice only while that slot still
 * holds that frame and the size fits. The tests also check that the descriptor cannot be mapped
 * writable or resized, and that a view rejects a file that is unsealed or does not match the
 * notice it is given.
 */
#include "Platform/CameraExtension/Socket/FrameRing.hpp"
#include "Platform/CameraExtension/Socket/tests/SocketTestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vcam::testing {
namespace {

using socket::FrameRing;
using socket::FrameRingView;

TEST(FrameRingTests, AReaderSeesItsFrameUntilTheRingComesRoundAgain) {
    // Three slots of 32 * 32 * 4 = 4096 bytes each, one 32x32 BGRA frame per slot.
    FrameRing ring(3, 32 * 32 * 4);
    FrameRingView view(ring.descriptor(), ring.description());
    std::vector<socket::FrameNotice> notices;
    // Four writes into three slots, so the fourth write reuses the first frame's slot.
    for (std::uint8_t seed = 1; seed <= 4; ++seed) {
        notices.push_back(ring.write(*makeFrame(32, 32, seed)));
    }
    std::vector<std::uint8_t> pixels;
    EXPECT_FALSE(view.read(notices[0], pixels)) << "the first frame's slot holds the fourth";
    for (std::size_t index = 1; index < notices.size(); ++index) {
        ASSERT_TRUE(view.read(notices[index], pixels));
        // The notice at index i carries seed i + 1.
        EXPECT_TRUE(frameBytesMatch(pixels, static_cast<std::uint8_t>(index + 1)));
    }
    socket::FrameNotice outside = notices.back();
    // Slots are 0 to 2, so slot 3 is out of range.
    outside.slot = 3;
    EXPECT_FALSE(view.read(outside, pixels));
    outside = notices.back();
    outside.size = 32 * 32 * 4 + 1;
    EXPECT_FALSE(view.read(outside, pixels));
}

TEST(FrameRingTests, ClientsCannotWriteToTheRing) {
    FrameRing ring(3, 4096);
    const std::size_t bytes = socket::frameRingFileBytes(3, 4096);
    EXPECT_EQ(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, ring.descriptor(), 0), MAP_FAILED);
    EXPECT_EQ(ftruncate(ring.descriptor(), 0), -1);
}

TEST(FrameRingTests, AViewRefusesAFileThatIsSmallOrUnsealed) {
    const int unsealed = memfd_create("test", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    // The file has the right size, so only its missing seals can make the view refuse it.
    ASSERT_EQ(ftruncate(unsealed, static_cast<off_t>(socket::frameRingFileBytes(3, 4096))), 0);
    EXPECT_THROW(FrameRingView(unsealed, socket::FrameRingNotice{3, 4096}), socket::ProtocolError);
    close(unsealed);

    FrameRing ring(3, 4096);
    EXPECT_THROW(FrameRingView(ring.descriptor(), socket::FrameRingNotice{3, 1 << 20}), socket::ProtocolError);
    EXPECT_THROW(FrameRingView(ring.descriptor(), socket::FrameRingNotice{2, 4096}), socket::ProtocolError);
}

} // namespace
} // namespace vcam::testing
