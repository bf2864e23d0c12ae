#pragma once

#include "Glimsora/AppCore/Model/RawValueEnum.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimsora {

// The application's camera-access state at the time of a camera snapshot.
enum class CameraAuthorizationStatus { authorized, denied, restricted, notDetermined, unknown };

constexpr std::string_view rawValue(CameraAuthorizationStatus status) {
    switch (status) {
    case CameraAuthorizationStatus::authorized: return "authorized";
    case CameraAuthorizationStatus::denied: return "denied";
    case CameraAuthorizationStatus::restricted: return "restricted";
    case CameraAuthorizationStatus::notDetermined: return "notDetermined";
    case CameraAuthorizationStatus::unknown: return "unknown";
    }
    return "unknown";
}

template <>
struct EnumCases<CameraAuthorizationStatus> {
    static constexpr std::array all{CameraAuthorizationStatus::authorized, CameraAuthorizationStatus::denied,
                                    CameraAuthorizationStatus::restricted, CameraAuthorizationStatus::notDetermined,
                                    CameraAuthorizationStatus::unknown};
};

// A supported frame-rate range, frames per second rounded to hundredths.
struct FrameRateRange {
    double min = 0;
    double max = 0;

    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// One capture format of a camera.
struct CameraFormat {
    // "<width>x<height>-<pixelFormat>-<index in the device's format list>", unique per device.
    std::string id;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The FourCC text of the format's pixel layout (decimal when not printable).
    std::string pixelFormat;
    std::vector<FrameRateRange> frameRateRanges;

    friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

// What a camera offers at one frame size.
struct ResolutionSummary {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double maxFps = 0;
    // Distinct and ascending.
    std::vector<double> fpsOptions;
    // Ascending by plain text comparison.
    std::vector<std::string> formatIds;

    friend bool operator==(const ResolutionSummary&, const ResolutionSummary&) = default;
};

// A camera as the application lists it.
struct CameraDevice {
    // The platform's unique identifier; the value stored as the chosen camera.
    std::string id;
    std::string name;
    // "front", "back", "unspecified" or "unknown".
    std::string position;
    std::string deviceType;
    // False for the product's own virtual camera, which may never be its own source.
    bool eligibleSource = true;
    std::vector<CameraFormat> formats;
    std::vector<ResolutionSummary> resolutions;

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// One snapshot of the machine's cameras.
struct CameraProbePayload {
    std::string platform;
    CameraAuthorizationStatus authorizationStatus = CameraAuthorizationStatus::unknown;
    // ISO 8601, UTC, whole seconds.
    std::string generatedAt;
    std::vector<CameraDevice> devices;

    friend bool operator==(const CameraProbePayload&, const CameraProbePayload&) = default;
};

// JSON coding with exactly the field names as keys. Reading requires every key and throws
// DecodingError for a missing key, a wrong type or an unknown status text.
nlohmann::json toJSON(const FrameRateRange& range);
nlohmann::json toJSON(const CameraFormat& format);
nlohmann::json toJSON(const ResolutionSummary& summary);
nlohmann::json toJSON(const CameraDevice& device);
nlohmann::json toJSON(const CameraProbePayload& payload);
FrameRateRange frameRateRangeFromJSON(const nlohmann::json& json);
CameraFormat cameraFormatFromJSON(const nlohmann::json& json);
ResolutionSummary resolutionSummaryFromJSON(const nlohmann::json& json);
CameraDevice cameraDeviceFromJSON(const nlohmann::json& json);
CameraProbePayload cameraProbePayloadFromJSON(const nlohmann::json& json);

} // namespace glimsora
