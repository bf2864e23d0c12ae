#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace glimsora {

// Readers of the back end's JSON answers.

// The member `name` when it is text.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name);
// The answer's member names sorted and joined with ", ", or "none": how error texts list what an
// answer did hold.
std::string responseKeyList(const nlohmann::json& object);

} // namespace glimsora
