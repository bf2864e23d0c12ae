/*
 * Encodes and decodes the camera snapshot records as JSON objects keyed by field name. A payload
 * holds devices, a device holds formats and resolution summaries, and a format holds frame-rate
 * ranges. Encoding descends through the toJSON overloads and decoding through the matching
 * fromJSON functions. Each decoder first checks for an object, then reads every key through the
 * JSONCoding helpers, so the first missing or mistyped key anywhere throws DecodingError and fails
 * the whole snapshot.
 */
#include "Glimsora/AppCore/Model/CameraRecords.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"

namespace glimsora {

namespace {

template <typename Record>
nlohmann::json arrayToJSON(const std::vector<Record>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : records) {
        array.push_back(toJSON(record));
    }
    return array;
}

template <typename Record, typename Decode>
std::vector<Record> arrayFromJSON(const nlohmann::json& object, std::string_view key, Decode decode) {
    std::vector<Record> records;
    for (const auto& element : requireArray(object, key)) {
        records.push_back(decode(element));
    }
    return records;
}

template <typename Value, typename Read>
std::vector<Value> scalarsFromJSON(const nlohmann::json& object, std::string_view key, Read isType) {
    std::vector<Value> values;
    for (const auto& element : requireArray(object, key)) {
        if (!isType(element)) {
            throw DecodingError("An element of \"" + std::string(key) + "\" has the wrong type.");
        }
        values.push_back(element.template get<Value>());
    }
    return values;
}

} // namespace

nlohmann::json toJSON(const FrameRateRange& range) {
    return {{"min", range.min}, {"max", range.max}};
}

nlohmann::json toJSON(const CameraFormat& format) {
    return {
        {"id", format.id},
        {"width", format.width},
        {"height", format.height},
        {"pixelFormat", format.pixelFormat},
        {"frameRateRanges", arrayToJSON(format.frameRateRanges)},
    };
}

nlohmann::json toJSON(const ResolutionSummary& summary) {
    return {
        {"width", summary.width},   {"height", summary.height},       {"maxFps", summary.maxFps},
        {"fpsOptions", summary.fpsOptions}, {"formatIds", summary.formatIds},
    };
}

nlohmann::json toJSON(const CameraDevice& device) {
    return {
        {"id", device.id},
        {"name", device.name},
        {"position", device.position},
        {"deviceType", device.deviceType},
        {"eligibleSource", device.eligibleSource},
        {"formats", arrayToJSON(device.formats)},
        {"resolutions", arrayToJSON(device.resolutions)},
    };
}

// The status goes out as its raw text and comes back through requireRawValue, so both directions
// depend on the same texts in rawValue.
nlohmann::json toJSON(const CameraProbePayload& payload) {
    return {
        {"platform", payload.platform},
        {"authorizationStatus", rawValue(payload.authorizationStatus)},
        {"generatedAt", payload.generatedAt},
        {"devices", arrayToJSON(payload.devices)},
    };
}

FrameRateRange frameRateRangeFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "A frame-rate range");
    return FrameRateRange{.min = requireDouble(json, "min"), .max = requireDouble(json, "max")};
}

CameraFormat cameraFormatFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "A camera format");
    // width and height must be integers within 32 bits, so 1920.5 or 3000000000 throws.
    return CameraFormat{
        .id = requireString(json, "id"),
        .width = requireInt32(json, "width"),
        .height = requireInt32(json, "height"),
        .pixelFormat = requireString(json, "pixelFormat"),
        .frameRateRanges = arrayFromJSON<FrameRateRange>(json, "frameRateRanges", frameRateRangeFromJSON),
    };
}

ResolutionSummary resolutionSummaryFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "A resolution summary");
    return ResolutionSummary{
        .width = requireInt32(json, "width"),
        .height = requireInt32(json, "height"),
        .maxFps = requireDouble(json, "maxFps"),
        .fpsOptions = scalarsFromJSON<double>(json, "fpsOptions", [](const nlohmann::json& v) { return v.is_number(); }),
        .formatIds =
            scalarsFromJSON<std::string>(json, "formatIds", [](const nlohmann::json& v) { return v.is_string(); }),
    };
}

CameraDevice cameraDeviceFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "A camera device");
    // eligibleSource must be present in the JSON even though the struct defaults it to true.
    return CameraDevice{
        .id = requireString(json, "id"),
        .name = requireString(json, "name"),
        .position = requireString(json, "position"),
        .deviceType = requireString(json, "deviceType"),
        .eligibleSource = requireBool(json, "eligibleSource"),
        .formats = arrayFromJSON<CameraFormat>(json, "formats", cameraFormatFromJSON),
        .resolutions = arrayFromJSON<ResolutionSummary>(json, "resolutions", resolutionSummaryFromJSON),
    };
}

CameraProbePayload cameraProbePayloadFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "A camera snapshot");
    return CameraProbePayload{
        .platform = requireString(json, "platform"),
        .authorizationStatus = requireRawValue<CameraAuthorizationStatus>(json, "authorizationStatus"),
        .generatedAt = requireString(json, "generatedAt"),
        .devices = arrayFromJSON<CameraDevice>(json, "devices", cameraDeviceFromJSON),
    };
}

} // namespace glimsora
