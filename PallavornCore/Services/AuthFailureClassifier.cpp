/*
 * Sorts a failed token refresh into definitive or passing. 401 and 403 are always definitive. A
 * 400 is definitive only when its error text contains one of a fixed set of codes, and every other
 * status is passing.
 */
#include "PallavornCore/Services/AuthFailureClassifier.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <algorithm>
#include <array>

namespace pallavorn::AuthFailureClassifier {

bool isDefinitiveRefreshTokenFailure(int statusCode, const std::optional<std::string>& errorDetail) {
    if (statusCode == 401 || statusCode == 403) {
        return true;
    }
    if (statusCode != 400 || !errorDetail) {
        return false;
    }
    static constexpr std::array<const char*, 6> definitiveCodes{
        "INVALID_GRANT",         "TOKEN_EXPIRED",  "USER_DISABLED",
        "INVALID_REFRESH_TOKEN", "USER_NOT_FOUND", "CREDENTIAL_TOO_OLD_LOGIN_AGAIN",
    };
    // Uppercasing first makes the match ignore case. The substring search also finds a code inside
    // longer text, e.g. "TOKEN_EXPIRED : the token expired".
    const std::string detail = foundation::asciiUppercased(*errorDetail);
    return std::any_of(definitiveCodes.begin(), definitiveCodes.end(),
                       [&](const char* code) { return detail.find(code) != std::string::npos; });
}

} // namespace pallavorn::AuthFailureClassifier
