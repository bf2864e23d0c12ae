#include "Glimsora/Account/IDTokenClaims.hpp"

#include "Platform/Foundation/Base64.hpp"

#include <vector>

namespace glimsora {

namespace {

std::optional<std::string> stringClaim(std::string_view idToken, const char* name) {
    const auto claims = decodeFirebaseIDTokenClaims(idToken);
    if (!claims) {
        return std::nullopt;
    }
    const auto claim = claims->find(name);
    if (claim == claims->end() || !claim->is_string()) {
        return std::nullopt;
    }
    return claim->get<std::string>();
}

} // namespace

std::optional<nlohmann::json> decodeFirebaseIDTokenClaims(std::string_view idToken) {
    std::vector<std::string_view> pieces;
    while (!idToken.empty()) {
        const auto dot = idToken.find('.');
        if (const auto piece = idToken.substr(0, dot); !piece.empty()) {
            pieces.push_back(piece);
        }
        idToken = dot == std::string_view::npos ? std::string_view{} : idToken.substr(dot + 1);
    }
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    std::string payload(pieces[1]);
    for (char& c : payload) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    payload.append((4 - payload.size() % 4) % 4, '=');
    const auto bytes = foundation::base64Decoded(payload);
    if (!bytes) {
        return std::nullopt;
    }
    auto claims = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (!claims.is_object()) {
        return std::nullopt;
    }
    return claims;
}

std::optional<std::string> emailFromFirebaseIDToken(std::string_view idToken) {
    return stringClaim(idToken, "email");
}

std::optional<std::string> uidFromFirebaseIDToken(std::string_view idToken) {
    if (auto uid = stringClaim(idToken, "user_id")) {
        return uid;
    }
    return stringClaim(idToken, "sub");
}

} // namespace glimsora
