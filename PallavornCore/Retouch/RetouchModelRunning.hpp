#pragma once

#include "PallavornCore/Retouch/RetouchSettings.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace pallavorn {

// Element counts of the two model outputs the renderer uploads.
inline constexpr std::size_t skinFieldValueCount = 40 * 64 * 4;    // 10240
inline constexpr std::size_t teethFieldValueCount = 128 * 128 * 4; // 65536

// The skin and teeth models as the pipeline sees them.
class RetouchModelRunning {
public:
    virtual ~RetouchModelRunning() = default;
    // From the 320 x 512 BGRA face crop: the skin field, 10240 values. May throw.
    virtual std::vector<float> runSkin(const video::PixelBufferRef& cropPixelBuffer, const RetouchSettings& settings) = 0;
    // From the 128 x 128 BGRA mouth crop: the teeth field, 65536 values. May throw.
    virtual std::vector<float> runTeeth(const video::PixelBufferRef& mouthPixelBuffer) = 0;
};

// Returns all-zero fields: every effect that reads them leaves the frame unchanged.
class ZeroModelRunner final : public RetouchModelRunning {
public:
    std::vector<float> runSkin(const video::PixelBufferRef&, const RetouchSettings&) override {
        return std::vector<float>(skinFieldValueCount, 0.0f);
    }
    std::vector<float> runTeeth(const video::PixelBufferRef&) override {
        return std::vector<float>(teethFieldValueCount, 0.0f);
    }
};

// A plain pair of model outputs.
struct RetouchModelOutputs {
    std::vector<float> skinField;
    std::optional<std::vector<float>> teethField;

    friend bool operator==(const RetouchModelOutputs&, const RetouchModelOutputs&) = default;
};

} // namespace pallavorn
