#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"
#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstdint>
#include <string>

namespace pallavorn {

// One camera source as it really runs: device, delivered buffers, what was asked for and what the
// device gives, and the contract texts.
struct CameraSourceDiagnostics {
    std::string deviceName;
    std::string deviceUniqueID;
    std::string devicePosition; // "front", "back", "unspecified" or "unknown"
    std::uint32_t pixelFormat;
    int frameWidth;
    int frameHeight;
    int requestedWidth;
    int requestedHeight;
    int requestedFPS;
    int activeFormatWidth;
    int activeFormatHeight;
    double activeFPS;
    bool connectionMirrored;
    std::string processingOrigin;
    std::string faceCropTextureSampling;
    std::string faceRegressorSampling;
    std::string displayMirroring;

    // One "[camera-source] ..." console line.
    std::string consoleLine() const;

    friend bool operator==(const CameraSourceDiagnostics&, const CameraSourceDiagnostics&) = default;
};

// How camera frames enter the retouch engine, stated in one place.
namespace CameraSourceContract {

inline constexpr const char* processingOrigin = "top-left";
inline constexpr const char* faceCropTextureSampling = "unmirrored-source";
inline constexpr const char* faceRegressorSampling = "sourceMirrorX-horizontal-native-frame";
inline constexpr const char* faceRegressorRuntimeSampling = "90x640-rgba-packed-as-360x640-luma-boxblur3x3";
inline constexpr const char* displayMirroring = "render-only";
inline constexpr std::uint32_t retouchPixelFormat = video::kPixelFormat32BGRA;

// Accepts a 32-bit BGRA buffer with a positive size; throws RetouchError otherwise. Every
// renderer entry calls it before touching the buffer.
void validateRetouchSourcePixelBuffer(const video::PixelBuffer& pixelBuffer);

// "BGRA(0x42475241)" for a printable four-character code, "0x00000020" otherwise.
std::string pixelFormatName(std::uint32_t pixelFormat);

CameraSourceDiagnostics diagnostics(const video::PixelBuffer& pixelBuffer, const std::string& deviceName,
                                    const std::string& deviceUniqueID, const std::string& devicePosition,
                                    int requestedWidth, int requestedHeight, int requestedFPS, int activeFormatWidth,
                                    int activeFormatHeight, double activeFPS, bool connectionMirrored);

// The face regressor's patch-to-frame map followed by the horizontal mirror x -> (W - 1) - x,
// for sampling a frame that arrives as the mirror image of the tracking coordinates.
FaceRegressorAffine2D faceRegressorSourceMirrorPatchToFrame(const FaceRegressorAffine2D& patchToFrame, int imageWidth);

} // namespace CameraSourceContract

} // namespace pallavorn
