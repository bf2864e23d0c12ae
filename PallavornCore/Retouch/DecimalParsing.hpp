#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pallavorn {

// Locale-independent number parsing of one whole piece of text. Integers take an optional sign
// and decimal digits only; floats take the decimal and exponent forms, "inf" and "nan". Leading
// or trailing characters of any kind (white space included) make the piece unparsable.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);
std::optional<std::int32_t> parseDecimalInt32(std::string_view text);
std::optional<float> parseFloat(std::string_view text);

} // namespace pallavorn
