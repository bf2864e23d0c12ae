#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace glimsora {

// Reading the claims of an identity service's ID token (a JSON Web Token). Neither the signature
// nor the expiry is checked: the claims only fill in what an answer left out.

// The payload (second "."-separated piece, empty pieces dropped) decoded from URL-safe Base64 as
// a JSON object; nothing when any step fails.
std::optional<nlohmann::json> decodeFirebaseIDTokenClaims(std::string_view idToken);
// The claim "email" when it is text.
std::optional<std::string> emailFromFirebaseIDToken(std::string_view idToken);
// The claim "user_id" when it is text, else "sub" when it is text.
std::optional<std::string> uidFromFirebaseIDToken(std::string_view idToken);

} // namespace glimsora
