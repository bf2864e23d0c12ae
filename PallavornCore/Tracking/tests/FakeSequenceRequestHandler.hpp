#pragma once

#include "PallavornCore/Tracking/VisionTypes.hpp"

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

private:
    std::vector<vision::FaceObservation> answer(video::PixelBuffer& pixelBuffer, vision::ImageOrientation orientation) {
        ++requests;
        lastOrientation = orientation;
        lastWidth = pixelBuffer.width();
        lastHeight = pixelBuffer.height();
        if (fails) {
            throw std::runtime_error("face request failed");
        }
        return faces;
    }
};

} // namespace pallavorn::fixtures
