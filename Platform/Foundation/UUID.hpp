#pragma once

#include <string>

namespace foundation {

// A random (version 4) UUID in its canonical upper-case text form,
// e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUUIDString();

// True when `text` is a UUID in canonical form (8-4-4-4-12 hexadecimal digits, either case).
bool isUUIDString(const std::string& text);

} // namespace foundation
