#pragma once

#include "Platform/Capture/DeviceConnection.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Graphics/Image.hpp"

#include <cstdint>
#include <vector>

namespace capture {

// Makes the frames of a synthetic camera at the pace of its frame duration: moving colour bars
// in YUYV, or a drifting photo in BGRA.
class SyntheticConnection final : public DeviceConnection {
public:
    // Loads the photo of a photo camera; throws CaptureError when it cannot be read.
    explicit SyntheticConnection(SyntheticCameraEntry entry);

    void startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) override;
    std::optional<RawFrame> nextFrame(std::stop_token stop) override;
    void stopStreaming() override;

private:
    // The pattern row or the photo canvas for the streamed size.
    void prepare();
    RawFrame renderPattern();
    RawFrame photoFrame();

    SyntheticCameraEntry entry_;
    int width_;  // the size streamed
    int height_;
    graphics::Image photo_; // BGRA
    bool streaming_ = false;
    std::uint64_t periodNanoseconds_ = 0;
    std::uint64_t nextDeadline_ = 0; // host clock; also the time stamp of the frame made then
    std::uint64_t frameNumber_ = 0;

    std::vector<std::uint8_t> barsRow_; // two frame widths of bars, so any shift is one copy
    std::vector<std::uint8_t> frame_;   // the pattern frame
    std::vector<std::uint8_t> canvas_;  // the photo with a margin to drift in
    int margin_ = 0;
};

} // namespace capture
