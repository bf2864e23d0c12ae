#include "Glimsora/Account/AuthSession.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Platform/Foundation/ReferenceDate.hpp"

#include <nlohmann/json.hpp>

namespace glimsora {

namespace {

std::optional<std::string> compactJSON(const nlohmann::json& object) {
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parseObject(std::string_view data) {
    auto object = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    return object;
}

foundation::Date requireReferenceDate(const nlohmann::json& object, std::string_view key) {
    if (const auto date = foundation::dateFromSecondsSinceReferenceDate(requireDouble(object, key))) {
        return *date;
    }
    throw DecodingError("The value for the key \"" + std::string(key) + "\" is not a valid date.");
}

} // namespace

std::optional<std::string> encodeAuthSession(const AuthSession& session) {
    nlohmann::json object = {
        {"uid", session.uid},
        {"idToken", session.idToken},
        {"refreshToken", session.refreshToken},
        {"expiresAt", foundation::secondsSinceReferenceDate(session.expiresAt)},
    };
    if (session.email) {
        object["email"] = *session.email;
    }
    return compactJSON(object);
}

std::optional<AuthSession> decodeAuthSession(std::string_view data) {
    const auto object = parseObject(data);
    if (!object) {
        return std::nullopt;
    }
    try {
        AuthSession session{
            .uid = requireString(*object, "uid"),
            .idToken = requireString(*object, "idToken"),
            .refreshToken = requireString(*object, "refreshToken"),
            .expiresAt = requireReferenceDate(*object, "expiresAt"),
            .email = std::nullopt,
        };
        if (const auto email = object->find("email"); email != object->end() && !email->is_null()) {
            session.email = requireString(*object, "email");
        }
        return session;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> encodePendingAuthState(const PendingAuthState& pending) {
    return compactJSON({
        {"state", pending.state},
        {"provider", pending.provider},
        {"createdAt", foundation::secondsSinceReferenceDate(pending.createdAt)},
    });
}

std::optional<PendingAuthState> decodePendingAuthState(std::string_view data) {
    const auto object = parseObject(data);
    if (!object) {
        return std::nullopt;
    }
    try {
        return PendingAuthState{
            .state = requireString(*object, "state"),
            .provider = requireString(*object, "provider"),
            .createdAt = requireReferenceDate(*object, "createdAt"),
        };
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace glimsora
