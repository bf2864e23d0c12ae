#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The number forms used in the tracking errors' descriptions.
namespace pallavorn {

// The shortest decimal text that reads back to the same 32-bit float: "1.35", "1", "1e-07",
// "inf", "nan".
std::string shortestFloatText(float value);

// Integers in square brackets separated by ", ": "[1, 8, 8, 312]".
std::string integerListText(const std::vector<std::int64_t>& values);

} // namespace pallavorn
