#pragma once

#include "tools/LocalBackend/LocalBackend.hpp"

namespace localbackend {

// "/analytics/capture": the product-analytics ingestion endpoint.
//
// Takes one JSON message per request: {"type": "capture" or "identify", "event" (a non-empty
// string, captures only), "distinctId", "anonymousId" (non-empty strings), "properties" (an
// object), "timestamp", "messageId"}, posted with the project token as a bearer token. Keeps each
// accepted message and answers {"status": "ok"}; a wrong token gets 401, a malformed message 400.
class AnalyticsRoutes : public RouteModule {
public:
    // The project token the route expects unless told otherwise.
    static constexpr const char* defaultProjectToken = "local-analytics-token";

    explicit AnalyticsRoutes(LocalBackend& backend);

    void reset() override;

    // Every accepted message, oldest first.
    std::vector<nlohmann::json> messages() const;
    void setProjectToken(std::string token);

private:
    HTTPAnswer accept(const HTTPRequest& request);

    mutable std::mutex mutex_;
    std::vector<nlohmann::json> messages_;
    std::string projectToken_ = defaultProjectToken;
};

} // namespace localbackend
