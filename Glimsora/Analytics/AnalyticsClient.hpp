#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Net/URLSession.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace glimsora {

// The properties of an analytics event: text keys with text or whole-number values.
using AnalyticsProperties = std::map<std::string, std::variant<std::string, std::int64_t>>;

// What the client is set up with.
struct AnalyticsConfiguration {
    // The key the analytics service issued for the product; sent with every message, never logged.
    std::string projectToken;
    // Where each message is posted.
    foundation::URL ingestionEndpoint;
    // Given the identifier that the client generated, the anonymous identity to use instead.
    std::function<std::string(const std::string& generated)> anonymousIdentifier;
};

// The product-analytics client: one per process (shared()), set up once, then told events,
// identities and resets. Each call posts one JSON message over its own network session and
// returns without waiting: at once when nothing else is on its way, else right after the message
// before it, so the service receives them in the order they happened. Nothing it does ever
// reaches the caller as an error (a failed delivery is logged and dropped). Calls made before
// setup() are dropped. Thread-safe.
//
// A message: {"type": "capture" or "identify", "event" (captures only), "distinctId" (the
// identified user, else the anonymous identity), "anonymousId", "properties" (the
// super-properties, overlaid by the event's own), "timestamp" (ISO 8601), "messageId" (a UUID)},
// posted with the project token as a bearer token.
class AnalyticsClient {
public:
    AnalyticsClient();
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    static AnalyticsClient& shared();

    void setup(AnalyticsConfiguration configuration);
    // Properties attached to every later message; a key registered again takes the new value.
    void registerSuperProperties(const AnalyticsProperties& properties);
    void capture(const std::string& event, const AnalyticsProperties& properties = {});
    // Later messages name `distinctID`; the identify message links it to the anonymous identity.
    void identify(const std::string& distinctID);
    // Forgets the identified user and takes a new anonymous identity; super-properties stay.
    void reset();

private:
    nlohmann::json message(const char* type) const GLIMSORA_REQUIRES(mutex_);
    void enqueue(nlohmann::json message) GLIMSORA_REQUIRES(mutex_);
    void sendNext() GLIMSORA_REQUIRES(mutex_);
    std::string newAnonymousID() const GLIMSORA_REQUIRES(mutex_);

    // Messages waiting for the one on its way; beyond this many, new ones are dropped.
    static constexpr std::size_t maximumPendingMessages = 500;

    mutable foundation::Mutex mutex_;
    std::optional<AnalyticsConfiguration> configuration_ GLIMSORA_GUARDED_BY(mutex_);
    AnalyticsProperties superProperties_ GLIMSORA_GUARDED_BY(mutex_);
    std::string anonymousID_ GLIMSORA_GUARDED_BY(mutex_);
    std::optional<std::string> distinctID_ GLIMSORA_GUARDED_BY(mutex_);
    std::deque<nlohmann::json> pending_ GLIMSORA_GUARDED_BY(mutex_);
    bool sending_ GLIMSORA_GUARDED_BY(mutex_) = false;
    bool closed_ GLIMSORA_GUARDED_BY(mutex_) = false;
    foundation::Logger logger_;
    // Declared before the session, which must go first: its completions run on this queue.
    foundation::SerialQueue completionQueue_{"Glimsora.Analytics"};
    net::URLSession session_{net::URLSessionConfiguration::ephemeral()};
};

} // namespace glimsora
