/*
 * Serves the two telemetry routes on a LocalBackend: the constructor registers both, and each
 * request is handled under this module's mutex, which guards every piece of its state. The token
 * route checks the caller's ID token through the backend's Accounts, then issues a telemetry token
 * and records which uid it belongs to. The batch route checks a bearer token against those
 * records, validates the whole batch, and only then appends its events. Tests can adjust behaviour
 * between requests through setPolicy, setRequireToken and setTokenLifetime.
 */
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/SHA256.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace localbackend {

namespace {

// Unlike ScriptedAnswer::jsonError, the error object carries only "code" and "message", with no
// "status".
HTTPAnswer errorAnswer(int status, const std::string& message) {
    return jsonAnswer(status, {{"error", {{"code", status}, {"message", message}}}});
}

// "2026-03-14T09:26:53.000Z": the token's expiry with milliseconds, as the service writes it.
std::string formatWithMilliseconds(foundation::Date date) {
    // "…:53Z" becomes "…:53.000Z": ".000" goes in before the last character of the formatted text.
    std::string text = foundation::formatISO8601(date);
    text.insert(text.size() - 1, ".000");
    return text;
}

// Parsing is done with exceptions off, so malformed text gives a discarded value rather than a
// throw; arrays and scalars are refused here as well.
std::optional<nlohmann::json> parseObject(const std::string& body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

} // namespace

TelemetryRoutes::TelemetryRoutes(LocalBackend& backend) : backend_(backend) {
    // The handlers capture `this`, so they depend on the module staying alive inside the backend
    // that holds their routes.
    backend.addRoute("POST", "/api/telemetryToken", [this](const HTTPRequest& request) { return provideToken(request); });
    backend.addRoute("POST", "/api/telemetryBatch", [this](const HTTPRequest& request) { return acceptBatch(request); });
}

void TelemetryRoutes::reset() {
    std::lock_guard lock(mutex_);
    events_.clear();
    policy_.reset();
    requireToken_ = false;
    uidByTelemetryToken_.clear();
}

std::vector<nlohmann::json> TelemetryRoutes::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void TelemetryRoutes::setPolicy(std::optional<nlohmann::json> policy) {
    std::lock_guard lock(mutex_);
    policy_ = std::move(policy);
}

void TelemetryRoutes::setRequireToken(bool required) {
    std::lock_guard lock(mutex_);
    requireToken_ = required;
}

void TelemetryRoutes::setTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = lifetime;
}

// The random UUID makes every call give a new token, even for the same uid and installId; only the
// map insert needs the lock.
std::string TelemetryRoutes::issueTelemetryToken(const std::string& uid, const std::string& installId) {
    // 64 hexadecimal digits: inside the 32 to 256 characters that clients accept.
    std::string token = foundation::sha256Hex(foundation::makeUUIDString() + uid + installId);
    std::lock_guard lock(mutex_);
    uidByTelemetryToken_[token] = uid;
    return token;
}

HTTPAnswer TelemetryRoutes::provideToken(const HTTPRequest& request) {
    const auto idToken = request.bearerToken();
    // With no bearer header, Accounts is never asked, and the request falls to the 401 below.
    const auto uid = idToken ? backend_.accounts().uidForIDToken(*idToken) : std::nullopt;
    if (!uid) return errorAnswer(401, "A valid ID token is required.");
    const auto body = parseObject(request.body);
    if (!body || !body->contains("installId") || !(*body)["installId"].is_string() ||
        (*body)["installId"].get<std::string>().empty()) {
        return errorAnswer(400, "installId is required.");
    }
    const std::string installId = (*body)["installId"];
    // A missing "platform" makes value() return null, which counts as not a string, so the answer
    // says "unknown".
    const std::string platform = body->value("platform", nlohmann::json()).is_string() ? (*body)["platform"] : "unknown";
    const std::string token = issueTelemetryToken(*uid, installId);
    // The lifetime is read in its own locked block because issueTelemetryToken takes mutex_
    // itself, and std::mutex cannot be locked twice by one thread.
    std::chrono::seconds lifetime;
    {
        std::lock_guard lock(mutex_);
        lifetime = tokenLifetime_;
    }
    return jsonAnswer(200, {{"token", token},
                            {"uid", *uid},
                            {"installId", installId},
                            {"platform", platform},
                            {"expiresAt", formatWithMilliseconds(std::chrono::system_clock::now() + lifetime)},
                            {"kind", "local"}});
}

HTTPAnswer TelemetryRoutes::acceptBatch(const HTTPRequest& request) {
    const auto token = request.bearerToken();
    std::lock_guard lock(mutex_);
    // A sent token must be one issued here: an ID token sent as bearer gets a 401. With no token
    // at all, the request is refused only when requireToken_ is set.
    if (token ? !uidByTelemetryToken_.contains(*token) : requireToken_) {
        return errorAnswer(401, "A valid telemetry token is required.");
    }
    const auto body = parseObject(request.body);
    if (!body || !body->contains("events") || !(*body)["events"].is_array()) {
        return errorAnswer(400, "The body must be an object with an \"events\" array.");
    }
    const auto& events = (*body)["events"];
    // Every event is checked before any is stored, so one bad event leaves events_ unchanged.
    for (const auto& event : events) {
        if (!event.is_object()) return errorAnswer(400, "Every event must be an object.");
    }
    events_.insert(events_.end(), events.begin(), events.end());
    nlohmann::json answer = {{"accepted", events.size()}};
    if (policy_) answer["policy"] = *policy_;
    return jsonAnswer(200, answer);
}

} // namespace localbackend
