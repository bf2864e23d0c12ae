#include "Platform/Capture/FrameConverter.hpp"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace capture;

namespace {

// A JPEG of `width` x `height` whose left half is one colour and right half another, encoded
// at full quality without chroma subsampling so that solid areas decode to within a step or two.
std::vector<std::uint8_t> twoColourJPEG(int width, int height, std::array<std::uint8_t, 3> leftRGB,
                                        std::array<std::uint8_t, 3> rightRGB) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto& colour = x < width / 2 ? leftRGB : rightRGB;
            std::copy(colour.begin(), colour.end(), rgb.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
        }
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(encoder, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_444,
                                   100, 0);
    std::vector<std::uint8_t> bytes;
    if (status == 0) {
        bytes.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    return bytes;
}

std::array<int, 4> pixelAt(video::PixelBuffer& buffer, int x, int y) {
    video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
    const std::uint8_t* p = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * buffer.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance) << "channel " << i;
    }
}

RawFrame mjpegFrame(const std::vector<std::uint8_t>& jpeg, int claimedWidth, int claimedHeight) {
    return RawFrame{kMediaSubTypeMJPEG, claimedWidth, claimedHeight, 0, jpeg, 0, false};
}

} // namespace

TEST(FrameConverter, DecodesMotionJPEGAtItsOwnOrTheRequestedSize) {
    const auto jpeg = twoColourJPEG(32, 16, {200, 40, 10}, {10, 60, 220});
    ASSERT_FALSE(jpeg.empty());
    FrameConverter converter;

    auto native = converter.convert(mjpegFrame(jpeg, 32, 16), 0, 0, false);
    ASSERT_EQ(native->pixelFormat(), video::kPixelFormat32BGRA);
    EXPECT_EQ(native->width(), 32);
    EXPECT_EQ(native->height(), 16);
    expectNear(pixelAt(*native, 4, 8), {10, 40, 200, 255}, 3);
    expectNear(pixelAt(*native, 28, 8), {220, 60, 10, 255}, 3);

    auto scaled = converter.convert(mjpegFrame(jpeg, 32, 16), 8, 4, false);
    EXPECT_EQ(scaled->width(), 8);
    EXPECT_EQ(scaled->height(), 4);
    expectNear(pixelAt(*scaled, 0, 2), {10, 40, 200, 255}, 3);
    expectNear(pixelAt(*scaled, 7, 2), {220, 60, 10, 255}, 3);

    auto mirrored = converter.convert(mjpegFrame(jpeg, 32, 16), 0, 0, true);
    expectNear(pixelAt(*mirrored, 4, 8), {220, 60, 10, 255}, 3);
}

TEST(FrameConverter, TrustsTheJPEGHeaderOverTheFormatSize) {
    // Some cameras send frames of another size than the one they were set to.
    const auto jpeg = twoColourJPEG(16, 16, {0, 0, 0}, {255, 255, 255});
    FrameConverter converter;
    auto buffer = converter.convert(mjpegFrame(jpeg, 640, 480), 0, 0, false);
    EXPECT_EQ(buffer->width(), 16);
    EXPECT_EQ(buffer->height(), 16);
}

TEST(FrameConverter, ScalesYUYVWithRowPadding) {
    // 4x2 YUYV, rows padded to 12 bytes: left pair grey, right pair red.
    const std::vector<std::uint8_t> yuyv = {126, 128, 126, 128, 81, 90, 81, 240, 0, 0, 0, 0,
                                            126, 128, 126, 128, 81, 90, 81, 240, 0, 0, 0, 0};
    FrameConverter converter;
    auto buffer = converter.convert(RawFrame{kMediaSubTypeYUYV, 4, 2, 12, yuyv, 0, false}, 2, 1, false);
    expectNear(pixelAt(*buffer, 0, 0), {128, 128, 128, 255}, 1);
    expectNear(pixelAt(*buffer, 1, 0), {0, 0, 255, 255}, 1);
}

struct DamagedFrame {
    const char* name;
    RawFrame frame;
};

class DamagedFrames : public ::testing::TestWithParam<DamagedFrame> {};

TEST_P(DamagedFrames, AreRefusedWithoutReadingPastTheData) {
    FrameConverter converter;
    EXPECT_THROW(converter.convert(GetParam().frame, 0, 0, false), graphics::ImageError);
}

namespace {
const std::vector<std::uint8_t> sixteenBytes(16, 128);
const std::vector<std::uint8_t> notAJPEG = {0xFF, 0xD8, 0x00, 0x01, 0x02};

// A small JPEG whose frame header is rewritten to claim 16384 x 16384.
std::vector<std::uint8_t> jpegClaimingHugeSize() {
    auto jpeg = twoColourJPEG(16, 16, {0, 0, 0}, {255, 255, 255});
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // start of frame: length, precision, height, width
            jpeg[i + 5] = 0x40, jpeg[i + 6] = 0x00, jpeg[i + 7] = 0x40, jpeg[i + 8] = 0x00;
            break;
        }
    }
    return jpeg;
}
const std::vector<std::uint8_t> hugeJPEG = jpegClaimingHugeSize();
const std::vector<std::uint8_t> wideJPEG = twoColourJPEG(32, 16, {0, 0, 0}, {255, 255, 255});
constexpr std::size_t wrappingRow = std::numeric_limits<std::size_t>::max() / 2 + 1;
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Frames, DamagedFrames,
    ::testing::Values(DamagedFrame{"shortYUYV", RawFrame{kMediaSubTypeYUYV, 4, 4, 8, sixteenBytes, 0, false}},
                      DamagedFrame{"yuyvRowsTooShort", RawFrame{kMediaSubTypeYUYV, 4, 2, 4, sixteenBytes, 0, false}},
                      DamagedFrame{"shortNV12", RawFrame{kMediaSubTypeNV12, 4, 4, 4, sixteenBytes, 0, false}},
                      DamagedFrame{"shortBGRA", RawFrame{kMediaSubTypeBGRA, 4, 2, 16, sixteenBytes, 0, false}},
                      DamagedFrame{"brokenJPEG", RawFrame{kMediaSubTypeMJPEG, 4, 4, 0, notAJPEG, 0, false}},
                      DamagedFrame{"unknownLayout", RawFrame{video::fourCC("H264"), 2, 2, 8, sixteenBytes, 0, false}},
                      DamagedFrame{"noSize", RawFrame{kMediaSubTypeYUYV, 0, 0, 8, sixteenBytes, 0, false}},
                      DamagedFrame{"jpegClaimsAHugeSize", RawFrame{kMediaSubTypeMJPEG, 640, 480, 0, hugeJPEG, 0, false}},
                      DamagedFrame{"jpegClaimsAHugeSizeWithoutAFormatSize", RawFrame{kMediaSubTypeMJPEG, 0, 0, 0, hugeJPEG, 0, false}},
                      DamagedFrame{"jpegLargerThanItsFormat", RawFrame{kMediaSubTypeMJPEG, 16, 16, 0, wideJPEG, 0, false}},
                      DamagedFrame{"yuyvRowsWrapAround", RawFrame{kMediaSubTypeYUYV, 4, 3, wrappingRow, sixteenBytes, 0, false}},
                      DamagedFrame{"nv12RowsWrapAround", RawFrame{kMediaSubTypeNV12, 4, 3, wrappingRow, sixteenBytes, 0, false}},
                      DamagedFrame{"bgraRowsWrapAround", RawFrame{kMediaSubTypeBGRA, 4, 3, wrappingRow, sixteenBytes, 0, false}},
                      DamagedFrame{"yuyvClaimsAHugeSizeWithoutItsBytes", RawFrame{kMediaSubTypeYUYV, 16384, 16384, 32768, sixteenBytes, 0, false}},
                      DamagedFrame{"yuyvBeyondAnyCamera", RawFrame{kMediaSubTypeYUYV, 100000, 2, 8, sixteenBytes, 0, false}}),
    [](const auto& info) { return info.param.name; });
