#include "Glimsora/Account/FirestoreValues.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"

#include <charconv>
#include <cstdint>

namespace glimsora::firestore {

namespace {

nlohmann::json typed(const char* type, nlohmann::json value) {
    return nlohmann::json{{type, std::move(value)}};
}

nlohmann::json mapValue(nlohmann::json fields) {
    return typed("mapValue", nlohmann::json{{"fields", std::move(fields)}});
}

nlohmann::json stringValue(std::string_view text) {
    return typed("stringValue", std::string(text));
}

nlohmann::json doubleValue(float value, std::string_view key) {
    return typed("doubleValue", jsonNumber(value, key));
}

// Decimal text of a signed 64-bit integer: one optional sign, then only digits.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Parsed with its sign so that the most negative value fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const char* end = signedDigits.data() + signedDigits.size();
    const auto parsed = std::from_chars(signedDigits.data(), end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

nlohmann::json firestoreValue(const FilterSettings& filter) {
    return mapValue({
        {"enabled", typed("booleanValue", filter.enabled)},
        {"clearSkin", doubleValue(filter.clearSkin, "clearSkin")},
        {"eyeBags", doubleValue(filter.eyeBags, "eyeBags")},
        {"wrinkles", doubleValue(filter.wrinkles, "wrinkles")},
        {"teeth", doubleValue(filter.teeth, "teeth")},
        {"eyeWhite", doubleValue(filter.eyeWhite, "eyeWhite")},
        {"eyeSharp", doubleValue(filter.eyeSharp, "eyeSharp")},
        {"gain", doubleValue(filter.gain, "gain")},
        {"maskBypass", typed("booleanValue", filter.maskBypass)},
        {"debugMode", stringValue(rawValue(filter.debugMode))},
        {"quality", stringValue(rawValue(filter.quality))},
        {"tone", stringValue(rawValue(filter.tone))},
        {"perspectiveStrength", doubleValue(filter.perspectiveStrength, "perspectiveStrength")},
    });
}

nlohmann::json firestoreValue(const VcamControlSettings& settings) {
    const nlohmann::json camera =
        settings.source.cameraId ? stringValue(*settings.source.cameraId) : typed("nullValue", "NULL_VALUE");
    return mapValue({
        {"schemaVersion", typed("integerValue", std::to_string(settings.schemaVersion))},
        {"source", mapValue({{"cameraId", camera}})},
        {"lookPreset", stringValue(rawValue(settings.lookPreset))},
        {"filter", firestoreValue(settings.filter)},
    });
}

namespace {

// A scalar type's content, unchanged, unless it is an array or an object: no typed value holds
// one, and copying it would follow its nesting however deep it goes.
std::optional<nlohmann::json> scalar(const nlohmann::json& content) {
    return content.is_structured() ? std::nullopt : std::optional(content);
}

// `mapDepth`: how many maps enclose the value.
std::optional<nlohmann::json> convert(const nlohmann::json* value, int mapDepth) {
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    for (const char* passedAsIs : {"stringValue", "timestampValue", "booleanValue"}) {
        if (const auto member = value->find(passedAsIs); member != value->end()) {
            return scalar(*member);
        }
    }
    if (const auto integer = value->find("integerValue"); integer != value->end()) {
        if (integer->is_string()) {
            if (const auto parsed = parseInteger(integer->get_ref<const std::string&>())) {
                return *parsed;
            }
        }
        return scalar(*integer);
    }
    if (const auto number = value->find("doubleValue"); number != value->end()) {
        return scalar(*number);
    }
    if (value->contains("nullValue")) {
        return nlohmann::json(nullptr);
    }
    if (const auto map = value->find("mapValue"); map != value->end()) {
        if (!map->is_object()) {
            return std::nullopt;
        }
        const auto fields = map->find("fields");
        if (fields == map->end() || !fields->is_object()) {
            return std::nullopt;
        }
        if (mapDepth == maximumMapNesting) {
            throw FirestoreNestingTooDeep();
        }
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, field] : fields->items()) {
            object[key] = convert(&field, mapDepth + 1).value_or(nullptr);
        }
        return object;
    }
    return std::nullopt;
}

} // namespace

FirestoreNestingTooDeep::FirestoreNestingTooDeep()
    : std::runtime_error("maps nested more than " + std::to_string(maximumMapNesting) + " levels deep") {}

std::optional<nlohmann::json> firestoreValueToJSON(const nlohmann::json* value) {
    return convert(value, 0);
}

} // namespace glimsora::firestore
