/*
 * Implements the analytics client. Each public call takes the mutex and builds a JSON message from
 * the super-properties and the current identities, then queues it. sendNext posts the head of the
 * queue; its completion runs on completionQueue_, takes the lock again and posts the next message.
 * So at most one request is in flight and order is kept. sending_ marks that this chain is
 * running, and closed_, set by the destructor, ends it.
 */
#include "Glimsora/Analytics/AnalyticsClient.hpp"

#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace glimsora {

namespace {

// Adds `properties` to `object`, replacing values under the same keys.
void merge(nlohmann::json& object, const AnalyticsProperties& properties) {
    for (const auto& property : properties) {
        const std::string& key = property.first;
        // std::visit stores either the string or the int64 alternative as the matching JSON type.
        std::visit([&object, &key](const auto& v) { object[key] = v; }, property.second);
    }
}

} // namespace

AnalyticsClient::AnalyticsClient() : logger_("com.durnvexel.glimsora", "analytics") {}

AnalyticsClient::~AnalyticsClient() {
    // Completions still queued may run while the members go; they must not send again.
    foundation::LockGuard lock(mutex_);
    // A completion that runs after this calls sendNext, sees closed_ and stops without building a
    // request.
    closed_ = true;
    pending_.clear();
}

AnalyticsClient& AnalyticsClient::shared() {
    // A function-local static, built once on first use and destroyed at process exit.
    static AnalyticsClient client;
    return client;
}

void AnalyticsClient::setup(AnalyticsConfiguration configuration) {
    foundation::LockGuard lock(mutex_);
    // Setting up again drops the identified user and starts a new anonymous identity. Messages
    // already queued keep what they were built with.
    configuration_ = std::move(configuration);
    distinctID_.reset();
    anonymousID_ = newAnonymousID();
}

void AnalyticsClient::registerSuperProperties(const AnalyticsProperties& properties) {
    foundation::LockGuard lock(mutex_);
    for (const auto& [key, value] : properties) superProperties_[key] = value;
}

void AnalyticsClient::capture(const std::string& event, const AnalyticsProperties& properties) {
    foundation::LockGuard lock(mutex_);
    // Before setup there is no configuration, so the call is dropped.
    if (!configuration_) return;
    auto captured = message("capture");
    captured["event"] = event;
    // message() already filled properties with the super-properties, so the event's own values win
    // on shared keys.
    merge(captured["properties"], properties);
    enqueue(std::move(captured));
}

void AnalyticsClient::identify(const std::string& distinctID) {
    foundation::LockGuard lock(mutex_);
    if (!configuration_) return;
    distinctID_ = distinctID;
    enqueue(message("identify"));
}

void AnalyticsClient::reset() {
    foundation::LockGuard lock(mutex_);
    distinctID_.reset();
    // Without a configuration the anonymous identity is left alone, since newAnonymousID reads
    // configuration_.
    if (configuration_) anonymousID_ = newAnonymousID();
}

std::string AnalyticsClient::newAnonymousID() const {
    std::string generated = foundation::makeUUIDString();
    // The configured hook may substitute its own identity; AnalyticsService uses this to put the
    // install identifier in place of the generated one.
    return configuration_->anonymousIdentifier ? configuration_->anonymousIdentifier(generated) : generated;
}

nlohmann::json AnalyticsClient::message(const char* type) const {
    nlohmann::json properties = nlohmann::json::object();
    merge(properties, superProperties_);
    return {
        {"type", type},
        {"distinctId", distinctID_.value_or(anonymousID_)},
        {"anonymousId", anonymousID_},
        {"properties", std::move(properties)},
        {"timestamp", foundation::formatISO8601WithMilliseconds(std::chrono::system_clock::now())},
        {"messageId", foundation::makeUUIDString()},
    };
}

void AnalyticsClient::enqueue(nlohmann::json message) {
    // With no project token, nothing is queued or sent.
    if (configuration_->projectToken.empty()) return;
    // The message in flight has already been popped, so it doesn't count toward the 500.
    if (pending_.size() >= maximumPendingMessages) {
        logger_.debug("Analytics message dropped: too many are waiting");
        return;
    }
    pending_.push_back(std::move(message));
    // If a chain is already running, its completion will pick up this message in turn.
    if (!sending_) sendNext();
}

// The completion sends the message after it.
void AnalyticsClient::sendNext() {
    // Recomputed each time, so sending_ turns false once the queue empties or the client closes.
    sending_ = !closed_ && !pending_.empty();
    if (!sending_) return;
    const nlohmann::json message = std::move(pending_.front());
    pending_.pop_front();
    net::URLRequest request(configuration_->ingestionEndpoint);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.setValue("Bearer " + configuration_->projectToken, "Authorization");
    request.httpBody = message.dump();
    // Captures are described by their event name and identify messages by their type; the token
    // never enters the log text.
    const std::string description = message.value("event", message.value("type", std::string()));
    auto task = session_.dataTask(std::move(request), completionQueue_, [this, description](net::DataTaskResult result) {
        if (result.error) {
            logger_.debug("Analytics message " + description + " not delivered: " + result.error->what());
        } else if (result.response->statusCode / 100 != 2) {
            logger_.debug("Analytics message " + description + " refused with HTTP " +
                          std::to_string(result.response->statusCode));
        }
        // sendNext requires the mutex; the completion takes it only after logging.
        foundation::LockGuard lock(mutex_);
        sendNext();
    });
    task->resume();
}

} // namespace glimsora
