/*
 * Gathers the rules for frames entering the retouch engine: a format-and-size check that throws
 * RetouchError, a readable name for a four-character pixel format, a diagnostics record that joins
 * buffer, device and contract facts, and a mirrored version of the face regressor's patch-to-frame
 * map. consoleLine turns a diagnostics record into one log line, using pixelFormatName for the
 * format.
 */
#include "PallavornCore/Retouch/CameraSourceContract.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/StringFormat.hpp"

namespace pallavorn {

namespace CameraSourceContract {

void validateRetouchSourcePixelBuffer(const video::PixelBuffer& pixelBuffer) {
    // The format is checked first, so an empty buffer in the wrong format reports the format
    // error.
    if (pixelBuffer.pixelFormat() != retouchPixelFormat) {
        throw RetouchError::unsupportedPixelFormat(pixelBuffer.pixelFormat());
    }
    if (pixelBuffer.width() > 0 && pixelBuffer.height() > 0) {
        return;
    }
    // For example, a 0 x 480 buffer gives "Invalid camera source dimensions 0x480.".
    throw RetouchError::modelOutputShape("Invalid camera source dimensions " + std::to_string(pixelBuffer.width()) +
                                         "x" + std::to_string(pixelBuffer.height()) + ".");
}

std::string pixelFormatName(std::uint32_t pixelFormat) {
    const std::string text = video::fourCCText(pixelFormat);
    // If any byte falls outside printable ASCII 0x20 to 0x7E, only the hex form is returned;
    // otherwise the text is followed by the hex in parentheses.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return foundation::formatString("0x%08x", pixelFormat);
        }
    }
    return text + foundation::formatString("(0x%08x)", pixelFormat);
}

CameraSourceDiagnostics diagnostics(const video::PixelBuffer& pixelBuffer, const std::string& deviceName,
                                    const std::string& deviceUniqueID, const std::string& devicePosition,
                                    int requestedWidth, int requestedHeight, int requestedFPS, int activeFormatWidth,
                                    int activeFormatHeight, double activeFPS, bool connectionMirrored) {
    // Aggregate initialisation follows the field declaration order in CameraSourceDiagnostics. The
    // last four strings are the contract constants; faceRegressorRuntimeSampling is not among
    // them.
    return CameraSourceDiagnostics{
        deviceName,         deviceUniqueID,          devicePosition,        pixelBuffer.pixelFormat(),
        pixelBuffer.width(), pixelBuffer.height(),    requestedWidth,        requestedHeight,
        requestedFPS,       activeFormatWidth,        activeFormatHeight,    activeFPS,
        connectionMirrored, processingOrigin,         faceCropTextureSampling, faceRegressorSampling,
        displayMirroring,
    };
}

FaceRegressorAffine2D faceRegressorSourceMirrorPatchToFrame(const FaceRegressorAffine2D& patchToFrame, int imageWidth) {
    // W - 1 is computed in 64-bit before converting to float; a width of 640 gives 639.
    const auto lastColumn = static_cast<float>(static_cast<std::int64_t>(imageWidth) - 1);
    const glm::vec3& r0 = patchToFrame.row0;
    // Composes x' = (W - 1) - (r0 · p) into one row. For r0 = (1, 0, 10) and W = 640, patch x = 5
    // maps to 15 and then 624, and -5 + (639 - 10) = 624 agrees. Row 1 (y) is unchanged.
    return {glm::vec3(-r0.x, -r0.y, lastColumn - r0.z), patchToFrame.row1};
}

} // namespace CameraSourceContract

// The line includes every field except processingOrigin, and prints connectionMirrored as "true"
// or "false".
std::string CameraSourceDiagnostics::consoleLine() const {
    return foundation::formatString(
        "[camera-source] device=\"%s\" id=%s pos=%s frame=%dx%d fmt=%s requested=%dx%d@%d active=%dx%d@%.1f "
        "mirrored=%s crop=%s facereg=%s display=%s",
        deviceName.c_str(), deviceUniqueID.c_str(), devicePosition.c_str(), frameWidth, frameHeight,
        CameraSourceContract::pixelFormatName(pixelFormat).c_str(), requestedWidth, requestedHeight, requestedFPS,
        activeFormatWidth, activeFormatHeight, activeFPS, connectionMirrored ? "true" : "false",
        faceCropTextureSampling.c_str(), faceRegressorSampling.c_str(), displayMirroring.c_str());
}

} // namespace pallavorn
