/*
 * Formats numbers for error messages: std::to_chars without a precision writes the shortest text
 * that reads back to the same float, and lists join std::to_string values inside brackets.
 */
#include "PallavornCore/FaceRegressor/ErrorText.hpp"

#include <array>
#include <charconv>

namespace pallavorn {

std::string shortestFloatText(float value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::string integerListText(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    }
    return text + "]";
}

} // namespace pallavorn
