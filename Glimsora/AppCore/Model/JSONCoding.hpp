#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glimsora {

// A JSON value that does not have the shape a record's strict coding requires.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record that JSON cannot represent (a float that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JSON number for a 32-bit float, spelled with the fewest digits that read back to the same
// float (0.22f is written 0.22, not 0.2199999988079071). Throws EncodingError for a value that is
// not finite; `key` names it in the message.
nlohmann::json jsonNumber(float value, std::string_view key);

// Strict readers of one member of a JSON object. Each throws DecodingError naming `key` when the
// object lacks the member or it has another JSON type.
const nlohmann::json& requireMember(const nlohmann::json& object, std::string_view key);
const nlohmann::json& requireObject(const nlohmann::json& object, std::string_view key);
const nlohmann::json& requireArray(const nlohmann::json& object, std::string_view key);
std::string requireString(const nlohmann::json& object, std::string_view key);
bool requireBool(const nlohmann::json& object, std::string_view key);
// Any JSON number whose value fits a 32-bit float.
float requireFloat(const nlohmann::json& object, std::string_view key);
double requireDouble(const nlohmann::json& object, std::string_view key);
// A JSON integer in range.
std::int64_t requireInt64(const nlohmann::json& object, std::string_view key);
std::int32_t requireInt32(const nlohmann::json& object, std::string_view key);
// A member that may be missing; when present it must be a string.
std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);
// Throws DecodingError unless `value` is a JSON object; `what` names it in the message.
void requireObjectValue(const nlohmann::json& value, std::string_view what);

// A strict enumeration member: the case whose raw value is the member's text.
template <typename Enum>
Enum requireRawValue(const nlohmann::json& object, std::string_view key);

} // namespace glimsora

#include "Glimsora/AppCore/Model/RawValueEnum.hpp"

namespace glimsora {

template <typename Enum>
Enum requireRawValue(const nlohmann::json& object, std::string_view key) {
    const std::string text = requireString(object, key);
    if (const auto value = fromRawValue<Enum>(text)) {
        return *value;
    }
    throw DecodingError("\"" + text + "\" is not a valid value for the key \"" + std::string(key) + "\".");
}

} // namespace glimsora
