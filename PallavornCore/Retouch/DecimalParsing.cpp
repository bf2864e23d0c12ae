/*
 * Parses whole strings as numbers with std::from_chars, which ignores the locale. A single leading
 * '+' is stripped first, and any leftover character, empty input or out-of-range value gives
 * nullopt. The 32-bit parser reuses the 64-bit one and adds a range check.
 */
#include "PallavornCore/Retouch/DecimalParsing.hpp"

#include <charconv>
#include <limits>

namespace pallavorn {

namespace {

// from_chars reads no "+"; a single leading plus (not followed by another sign) is dropped here.
std::string_view withoutPlusSign(std::string_view text) {
    // "+5" becomes "5". A lone "+" and "+-5" are kept as they are, so from_chars then rejects
    // them.
    if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    return text;
}

} // namespace

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    text = withoutPlusSign(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The end check rejects trailing text such as "12a". A value that overflows int64 fails with
    // result_out_of_range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> parseDecimalInt32(std::string_view text) {
    const auto value = parseDecimalInt64(text);
    // "3000000000" parses as int64 but is rejected here.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<float> parseFloat(std::string_view text) {
    text = withoutPlusSign(text);
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace pallavorn
