/*
 * Tests the camera source contract: the check that a frame buffer is non-empty BGRA before
 * retouching, the naming of pixel format codes, and the diagnostics record built from a buffer
 * plus device and stream details, including its one-line console form. Each rejection is checked
 * by catching RetouchError and comparing it with the expected factory value.
 */
#include "PallavornCore/Retouch/CameraSourceContract.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

namespace {

video::PixelBufferRef makeBuffer(int width, int height, video::OSType format) {
    return video::PixelBuffer::create(width, height, format).buffer;
}

// Arguments run device name, device id, position, requested width, height and rate, active width,
// height and rate, then the mirrored flag, in the order the console line shows them.
CameraSourceDiagnostics sampleDiagnostics() {
    return CameraSourceContract::diagnostics(*makeBuffer(1280, 720, video::kPixelFormat32BGRA), "Logi C920",
                                             "usb-0000:00:14.0-1", "unspecified", 1280, 720, 30, 1280, 720, 29.97,
                                             false);
}

} // namespace

TEST(CameraSourceContract, AcceptsOnlyNonEmptyBGRA) {
    EXPECT_NO_THROW(CameraSourceContract::validateRetouchSourcePixelBuffer(*makeBuffer(1280, 720, video::kPixelFormat32BGRA)));
    try {
        CameraSourceContract::validateRetouchSourcePixelBuffer(
            *makeBuffer(1280, 720, video::kPixelFormat420YpCbCr8BiPlanarVideoRange));
        FAIL();
    } catch (const RetouchError& error) {
        EXPECT_EQ(error, RetouchError::unsupportedPixelFormat(video::kPixelFormat420YpCbCr8BiPlanarVideoRange));
    }
    // A zero in either dimension is rejected with a shape error whose message carries both
    // numbers, e.g. "0x720".
    for (const auto& [width, height] : {std::pair{0, 720}, {1280, 0}}) {
        try {
            CameraSourceContract::validateRetouchSourcePixelBuffer(*makeBuffer(width, height, video::kPixelFormat32BGRA));
            FAIL();
        } catch (const RetouchError& error) {
            EXPECT_EQ(error, RetouchError::modelOutputShape("Invalid camera source dimensions " + std::to_string(width) +
                                                            "x" + std::to_string(height) + "."));
        }
    }
}

TEST(CameraSourceContract, PixelFormatNames) {
    EXPECT_EQ(CameraSourceContract::pixelFormatName(video::kPixelFormat32BGRA), "BGRA(0x42475241)");
    EXPECT_EQ(CameraSourceContract::pixelFormatName(video::fourCC("420v")), "420v(0x34323076)");
    // The last three values get no four-character prefix, only eight zero-padded lowercase hex
    // digits.
    EXPECT_EQ(CameraSourceContract::pixelFormatName(32), "0x00000020");
    EXPECT_EQ(CameraSourceContract::pixelFormatName(0x41420A43), "0x41420a43");
    EXPECT_EQ(CameraSourceContract::pixelFormatName(0xC1424344), "0xc1424344");
}

TEST(CameraSourceDiagnostics, ReadsTheBufferAndFillsTheContract) {
    const auto diagnostics = sampleDiagnostics();
    EXPECT_EQ(diagnostics.pixelFormat, video::kPixelFormat32BGRA);
    EXPECT_EQ(diagnostics.frameWidth, 1280);
    // These two fields are not arguments of diagnostics; the contract fills them with fixed
    // values.
    EXPECT_EQ(diagnostics.processingOrigin, "top-left");
    EXPECT_EQ(diagnostics.displayMirroring, "render-only");
}

TEST(CameraSourceDiagnostics, ConsoleLine) {
    auto diagnostics = sampleDiagnostics();
    const std::string expected =
        "[camera-source] device=\"Logi C920\" id=usb-0000:00:14.0-1 pos=unspecified frame=1280x720 "
        "fmt=BGRA(0x42475241) requested=1280x720@30 active=1280x720@30.0 mirrored=false crop=unmirrored-source "
        "facereg=sourceMirrorX-horizontal-native-frame display=render-only";
    EXPECT_EQ(diagnostics.consoleLine(), expected);
    // The console line prints the active rate with one decimal, so 29.97 and 30 give the same
    // text, while equality still compares the stored rates and tells them apart.
    auto thirty = diagnostics;
    thirty.activeFPS = 30;
    EXPECT_EQ(thirty.consoleLine(), expected);
    EXPECT_NE(thirty, diagnostics);
    diagnostics.connectionMirrored = true;
    EXPECT_NE(diagnostics.consoleLine().find(" mirrored=true "), std::string::npos);
}
