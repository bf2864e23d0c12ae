#pragma once

#include <optional>
#include <string>

namespace pallavorn::AuthFailureClassifier {

// Whether a failed refresh of a sign-in session means the session is gone for good (the user must
// sign in again) rather than a passing failure. `statusCode` is the HTTP status of the token
// service's answer and `errorDetail` the error text taken from it.
bool isDefinitiveRefreshTokenFailure(int statusCode, const std::optional<std::string>& errorDetail);

} // namespace pallavorn::AuthFailureClassifier
