/*
 * Converts the signed-in user to and from JSON: "uid" is always written and required, while
 * "email" is written only when set and read as absent when its key is missing.
 */
#include "Glimsora/AppCore/Model/AccountTypes.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"

namespace glimsora {

nlohmann::json toJSON(const GlimsoraUser& user) {
    nlohmann::json json = {{"uid", user.uid}};
    if (user.email) {
        json["email"] = *user.email;
    }
    return json;
}

GlimsoraUser glimsoraUserFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "The user");
    return GlimsoraUser{.uid = requireString(json, "uid"), .email = optionalString(json, "email")};
}

} // namespace glimsora
