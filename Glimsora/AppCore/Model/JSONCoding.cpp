/*
 * Reads typed members out of JSON objects, throwing DecodingError with a message that names the
 * key when a member is absent or of the wrong type; it also turns a float into a JSON number. Each
 * require function finds the member through requireMember, checks its type, then converts. The
 * 32-bit readers build on the 64-bit ones and add a range check.
 */
#include "Glimsora/AppCore/Model/JSONCoding.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace glimsora {

namespace {

// Marked noreturn so callers such as requireInt64 may end on it without a return statement.
[[noreturn]] void throwTypeMismatch(std::string_view key, std::string_view expected) {
    throw DecodingError("The value for the key \"" + std::string(key) + "\" is not " + std::string(expected) + ".");
}

} // namespace

nlohmann::json jsonNumber(float value, std::string_view key) {
    // JSON has no NaN or infinity, so these are refused rather than written.
    if (!std::isfinite(value)) {
        throw EncodingError("The value for the key \"" + std::string(key) + "\" is not a finite number.");
    }
    char text[32];
    // Printing the float in its shortest form and parsing that text as a double keeps the JSON
    // short: 0.1f widened directly would be 0.10000000149011612, while this gives 0.1.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = 0;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

void requireObjectValue(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) {
        throw DecodingError(std::string(what) + " is not a JSON object.");
    }
}

const nlohmann::json& requireMember(const nlohmann::json& object, std::string_view key) {
    // find on a value that is not an object returns end(), so a non-object reads as a missing key.
    const auto member = object.find(key);
    if (member == object.end()) {
        throw DecodingError("The key \"" + std::string(key) + "\" is missing.");
    }
    return *member;
}

const nlohmann::json& requireObject(const nlohmann::json& object, std::string_view key) {
    const auto& value = requireMember(object, key);
    if (!value.is_object()) throwTypeMismatch(key, "an object");
    return value;
}

const nlohmann::json& requireArray(const nlohmann::json& object, std::string_view key) {
    const auto& value = requireMember(object, key);
    if (!value.is_array()) throwTypeMismatch(key, "an array");
    return value;
}

std::string requireString(const nlohmann::json& object, std::string_view key) {
    const auto& value = requireMember(object, key);
    if (!value.is_string()) throwTypeMismatch(key, "a string");
    return value.get<std::string>();
}

bool requireBool(const nlohmann::json& object, std::string_view key) {
    const auto& value = requireMember(object, key);
    if (!value.is_boolean()) throwTypeMismatch(key, "a boolean");
    return value.get<bool>();
}

double requireDouble(const nlohmann::json& object, std::string_view key) {
    const auto& value = requireMember(object, key);
    if (!value.is_number()) throwTypeMismatch(key, "a number");
    // Integers pass is_number too and are converted; integers above 2^53 may lose precision.
    return value.get<double>();
}

float requireFloat(const nlohmann::json& object, std::string_view key) {
    const double value = requireDouble(object, key);
    // Converting a double beyond the float range is undefined; refuse it first.
    if (std::fabs(value) > std::numeric_limits<float>::max()) throwTypeMismatch(key, "a 32-bit number");
    return static_cast<float>(value);
}

std::int64_t requireInt64(const nlohmann::json& object, std::string_view key) {
    const auto& value = requireMember(object, key);
    // The parser stores non-negative integers as unsigned, so both branches are needed: 5 takes
    // the second and -5 the first. 18446744073709551615 and any value written with a fraction or
    // exponent fall through and throw.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    throwTypeMismatch(key, "a 64-bit integer");
}

std::int32_t requireInt32(const nlohmann::json& object, std::string_view key) {
    const std::int64_t value = requireInt64(object, key);
    // 2147483648 passes requireInt64 but is refused here.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        throwTypeMismatch(key, "a 32-bit integer");
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key) {
    // Only a missing key gives none; a present null or number still throws through requireString.
    if (!object.contains(key)) {
        return std::nullopt;
    }
    return requireString(object, key);
}

} // namespace glimsora
