#pragma once

#include <optional>
#include <string_view>

namespace glimsora {

// Enumerations that are stored or sent as text list their cases, in order, in
// EnumCases<E>::all and spell each case with an overload of rawValue(E) beside the enumeration.
template <typename Enum>
struct EnumCases;

template <typename Enum>
constexpr const auto& allCases() {
    return EnumCases<Enum>::all;
}

// The case whose raw value is exactly `text` (case-sensitive), or nothing.
template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view text) {
    for (const Enum value : EnumCases<Enum>::all) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace glimsora
