#include "Glimsora/Account/ResponseMembers.hpp"

namespace glimsora {

std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

std::string responseKeyList(const nlohmann::json& object) {
    std::string keys;
    // nlohmann's objects keep their members sorted by name.
    for (const auto& [key, value] : object.items()) {
        keys += (keys.empty() ? "" : ", ") + key;
    }
    return keys.empty() ? "none" : keys;
}

} // namespace glimsora
