// The request routine through which every back-end call of the cloud client goes.

#include "Glimsora/Account/CloudSyncService.hpp"

#include "Platform/Foundation/StringFormat.hpp"
#include "Platform/Foundation/UTF8Text.hpp"

#include <algorithm>
#include <array>
#include <future>

namespace glimsora {

namespace {

// The error detail kept from a body that is not a service error: at most this many characters.
constexpr std::size_t maximumDetailCharacters = 512;

// The body as text with line feeds turned into spaces, cut to its first 512 characters; none when
// it is not UTF-8.
std::optional<std::string> bodyDetail(std::string_view body) {
    std::string detail;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t length = foundation::utf8SequenceLength(body, at);
        if (length == 0) {
            return std::nullopt;
        }
        if (characters < maximumDetailCharacters) {
            detail += body[at] == '\n' ? std::string_view(" ") : body.substr(at, length);
            ++characters;
        }
        at += length;
    }
    return detail;
}

// A service's own error text, cut as a body's detail is: the service may say anything at any length.
std::string shortened(const std::string& text) {
    return std::string(foundation::utf8Prefix(text, maximumDetailCharacters));
}

// A code as the services write them: upper-case letters, digits and underscores, and short.
bool isCode(std::string_view text) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return text.size() >= 2 && text.size() <= 64 && upper(text.front()) &&
           std::all_of(text.begin(), text.end(),
                       [&](char c) { return upper(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// The code a service's error text is, or starts with before its explanation
// ("USER_DISABLED : The user account has been disabled by an administrator."); none for a
// sentence.
std::optional<std::string> leadingCode(std::string_view text) {
    const std::size_t end = text.find_first_of(" :");
    const std::string_view word = text.substr(0, end);
    if (!isCode(word) || (end != std::string_view::npos && word.find('_') == std::string_view::npos)) {
        return std::nullopt;
    }
    return std::string(word);
}

std::optional<std::string> stringIn(const nlohmann::json& object, const char* member) {
    const auto value = object.find(member);
    return value != object.end() && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

// What a service's own error body ({"error": {"message": ..., "status": ...}}, or {"error": "CODE"})
// names; nothing for any other body.
ServiceError serviceError(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    const auto error = json.is_object() ? json.find("error") : json.end();
    if (error == json.end()) {
        return {};
    }
    if (error->is_string()) {
        return {.code = leadingCode(error->get_ref<const std::string&>()), .status = std::nullopt};
    }
    if (!error->is_object()) {
        return {};
    }
    ServiceError named{.code = std::nullopt, .status = stringIn(*error, "status")};
    if (const auto message = stringIn(*error, "message")) {
        named.code = leadingCode(*message);
    }
    if (!named.code && named.status && isCode(*named.status)) {
        named.code = named.status;
    }
    return named;
}

// The token service's own answer that the refresh token, or its account, is no longer good: a
// 400, 401 or 403 whose error names one of these codes, whole (INVALID_GRANT_TYPE is not
// INVALID_GRANT). Any other failure says nothing of the account: a page from a filter or proxy
// on the way, whatever its status, another code (a project's PERMISSION_DENIED), a 429 or a 5xx.
bool refusesCredentials(int status, const std::optional<std::string>& code) {
    static constexpr std::array<std::string_view, 6> credentialCodes{
        "INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_DISABLED",
        "USER_NOT_FOUND",        "INVALID_GRANT", "CREDENTIAL_TOO_OLD_LOGIN_AGAIN",
    };
    return (status == 400 || status == 401 || status == 403) && code &&
           std::find(credentialCodes.begin(), credentialCodes.end(), *code) != credentialCodes.end();
}

// The service refused the request's ID token: expired by its clock, revoked, or unknown to it.
bool isRefusedIDToken(const CloudSyncError& error) {
    return error.kind() == CloudSyncError::Case::httpStatus &&
           (error.status() == 401 || error.serviceStatus() == "UNAUTHENTICATED");
}

} // namespace

std::optional<std::string> CloudSyncService::firebaseErrorSummary(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto error = json.find("error");
    if (error == json.end()) {
        return std::nullopt;
    }
    if (error->is_object()) {
        for (const char* member : {"message", "status"}) {
            if (const auto text = error->find(member); text != error->end() && text->is_string()) {
                return shortened(text->get<std::string>());
            }
        }
        return std::nullopt;
    }
    if (error->is_string()) {
        return shortened(error->get<std::string>());
    }
    return std::nullopt;
}

net::DataTaskResult CloudSyncService::send(net::URLRequest request, std::stop_token stop) {
    net::URLSession& session = environment_.urlSession != nullptr ? *environment_.urlSession : net::URLSession::shared();
    std::promise<net::DataTaskResult> answer;
    auto arrived = answer.get_future();
    const auto task = session.dataTask(std::move(request), completionQueue_,
                                       [&answer](net::DataTaskResult result) { answer.set_value(std::move(result)); });
    task->resume();
    const std::stop_callback cancelOnStop(stop, [&task] { task->cancel(); });
    return arrived.get();
}

nlohmann::json CloudSyncService::decodedJSONObject(net::URLRequest request, const std::string& context,
                                                   bool classifyRefreshTokenFailure, std::stop_token stop,
                                                   std::span<const std::string_view> expectedStatuses) {
    request.timeoutInterval = net::Seconds(60);
    net::DataTaskResult result = send(std::move(request), std::move(stop));
    if (result.error) {
        throw *result.error;
    }
    const int status = result.response->statusCode;
    if (status < 200 || status > 299) {
        std::optional<std::string> detail = firebaseErrorSummary(result.data);
        if (!detail) {
            detail = bodyDetail(result.data);
        }
        ServiceError service = serviceError(result.data);
        const char* const shownDetail = detail ? detail->c_str() : "no response body";
        const bool expected = service.status && std::find(expectedStatuses.begin(), expectedStatuses.end(),
                                                          *service.status) != expectedStatuses.end();
        if (expected) {
            logger_.info(foundation::formatString("%s answered HTTP %d: %s", context.c_str(), status, shownDetail));
        } else {
            logger_.error(foundation::formatString("%s failed with HTTP %d: %s", context.c_str(), status, shownDetail));
        }
        if (classifyRefreshTokenFailure && refusesCredentials(status, service.code)) {
            throw CloudSyncError::credentialsRejected(status, *service.code);
        }
        throw CloudSyncError::httpStatus(status, std::move(detail), std::move(service));
    }
    if (result.data.empty()) {
        return nlohmann::json::object();
    }
    nlohmann::json json = nlohmann::json::parse(result.data);
    if (!json.is_object()) {
        logger_.error(context + " returned a non-object JSON response");
        throw CloudSyncError::unexpectedResponse(context + " returned a non-object JSON response.");
    }
    return json;
}

CloudSyncService::RequestAuthority CloudSyncService::authority(const SessionGeneration& generation,
                                                               std::stop_token stop) {
    return RequestAuthority{
        .session = validSession(generation, stop),
        .renew = [this, generation, stop](const AuthSession& refused) { return renewedSession(generation, refused, stop); },
    };
}

CloudSyncService::RequestAuthority CloudSyncService::authority(AuthSession session, std::stop_token stop) {
    if (!isFresh(session)) {
        session = refreshSession(session.refreshToken, stop);
    }
    return RequestAuthority{
        .session = std::move(session),
        .renew = [this, stop](const AuthSession& refused) { return refreshSession(refused.refreshToken, stop); },
    };
}

nlohmann::json CloudSyncService::authorizedJSONObject(const RequestAuthority& authority,
                                                      const std::function<net::URLRequest(const AuthSession&)>& build,
                                                      const std::string& context, std::stop_token stop,
                                                      std::span<const std::string_view> expectedStatuses) {
    try {
        return decodedJSONObject(build(authority.session), context, false, stop, expectedStatuses);
    } catch (const CloudSyncError& error) {
        // This computer's clock may take a token for fresh that the service's clock does not, or
        // the service may have let it go: the expiry alone does not decide.
        if (!isRefusedIDToken(error)) {
            throw;
        }
    }
    return decodedJSONObject(build(authority.renew(authority.session)), context, false, stop, expectedStatuses);
}

} // namespace glimsora
