/*
 * Stands in for the face requests in tests. Both requests go through answer, which counts the call
 * and records the orientation, size, pixel format and, for non-empty BGRA frames, the middle
 * pixel. It then throws when `fails` is set, or returns `faces` unchanged. The recording comes
 * before the throw, so a failed request is still counted and recorded.
 */
#pragma once

#include "PallavornCore/Tracking/VisionTypes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace pallavorn::fixtures {

// Answers every face request with the same observations and remembers what it was asked.
class FakeSequenceRequestHandler final : public vision::SequenceRequestHandling {
public:
    std::vector<vision::FaceObservation> detectFaceRectangles(video::PixelBuffer& pixelBuffer,
                                                              vision::ImageOrientation orientation) override {
        return answer(pixelBuffer, orientation);
    }

    std::vector<vision::FaceObservation> detectFaceLandmarks(video::PixelBuffer& pixelBuffer,
                                                             vision::ImageOrientation orientation,
                                                             int revision) override {
        // Only landmark requests change lastRevision; rectangle requests leave its earlier value.
        lastRevision = revision;
        return answer(pixelBuffer, orientation);
    }

    std::vector<vision::FaceObservation> faces;
    bool fails = false;
    int requests = 0;
    int lastRevision = 0;
    vision::ImageOrientation lastOrientation = vision::ImageOrientation::up;
    int lastWidth = 0;
    int lastHeight = 0;
    video::OSType lastPixelFormat = 0;
    std::array<std::uint8_t, 4> lastMiddlePixel{}; // the bytes of the middle pixel of a BGRA frame

private:
    std::vector<vision::FaceObservation> answer(video::PixelBuffer& pixelBuffer, vision::ImageOrientation orientation) {
        ++requests;
        lastOrientation = orientation;
        lastWidth = pixelBuffer.width();
        lastHeight = pixelBuffer.height();
        lastPixelFormat = pixelBuffer.pixelFormat();
        // For any other format, or an empty frame, lastMiddlePixel keeps its earlier bytes.
        if (lastPixelFormat == video::kPixelFormat32BGRA && lastWidth > 0 && lastHeight > 0) {
            const video::PixelBufferLock lock(pixelBuffer, video::LockFlags::readOnly);
            // Middle pixel at row height/2 and column width/2, four bytes each: a 640x480 frame
            // reads row 240 at byte 1280.
            const std::uint8_t* middle = lock.data<const std::uint8_t>() +
                                         static_cast<std::size_t>(lastHeight / 2) * pixelBuffer.bytesPerRow() +
                                         static_cast<std::size_t>(lastWidth / 2) * 4;
            std::copy_n(middle, 4, lastMiddlePixel.begin());
        }
        if (fails) {
            throw std::runtime_error("face request failed");
        }
        return faces;
    }
};

} // namespace pallavorn::fixtures
