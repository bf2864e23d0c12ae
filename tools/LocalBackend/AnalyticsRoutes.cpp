/*
 * Receives analytics messages on one POST route, checks the bearer token against the current
 * project token and then the body against the message shape, and stores each message that passes.
 * One mutex guards both the stored messages and the token, so messages(), setProjectToken() and
 * reset() can run while requests are being served.
 */
#include "tools/LocalBackend/AnalyticsRoutes.hpp"

namespace localbackend {

namespace {

HTTPAnswer errorAnswer(int status, const std::string& message) {
    return jsonAnswer(status, {{"error", {{"code", status}, {"message", message}}}});
}

// An absent key, a non-string value and an empty string all count as missing.
bool isNonEmptyString(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_string() && !member->get_ref<const std::string&>().empty();
}

// What is wrong with a message; nothing when it is well formed.
std::optional<std::string> messageProblem(const nlohmann::json& message) {
    if (!message.is_object()) return "The body must be a JSON object.";
    const auto type = message.value("type", std::string());
    if (type != "capture" && type != "identify") return "type must be \"capture\" or \"identify\".";
    if (type == "capture" && !isNonEmptyString(message, "event")) return "event is required.";
    // These four are required for identify messages as well; only event is specific to captures.
    for (const char* key : {"distinctId", "anonymousId", "timestamp", "messageId"}) {
        if (!isNonEmptyString(message, key)) return std::string(key) + " is required.";
    }
    if (!message.contains("properties") || !message["properties"].is_object()) return "properties must be an object.";
    return std::nullopt;
}

} // namespace

AnalyticsRoutes::AnalyticsRoutes(LocalBackend& backend) {
    backend.addRoute("POST", "/analytics/capture", [this](const HTTPRequest& request) { return accept(request); });
}

void AnalyticsRoutes::reset() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    projectToken_ = defaultProjectToken;
}

std::vector<nlohmann::json> AnalyticsRoutes::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void AnalyticsRoutes::setProjectToken(std::string token) {
    std::lock_guard lock(mutex_);
    projectToken_ = std::move(token);
}

HTTPAnswer AnalyticsRoutes::accept(const HTTPRequest& request) {
    std::lock_guard lock(mutex_);
    // The token is checked before the body is parsed, so a wrong token gets 401 even when the body
    // is malformed.
    if (request.bearerToken() != projectToken_) return errorAnswer(401, "Unknown project token.");
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
    // messageProblem answers it with 400.
    auto message = nlohmann::json::parse(request.body, nullptr, false);
    if (const auto problem = messageProblem(message)) return errorAnswer(400, *problem);
    messages_.push_back(std::move(message));
    return jsonAnswer(200, {{"status", "ok"}});
}

} // namespace localbackend
