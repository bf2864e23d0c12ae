#pragma once

#include "Glimsora/Analytics/AnalyticsClient.hpp"

#include <memory>
#include <string>

namespace glimsora {

// The product-analytics calls the app model makes. Every call returns at once and reports
// nothing back; this base sends nothing.
class AppAnalytics {
public:
    virtual ~AppAnalytics() = default;

    virtual void setup() {}
    virtual void captureFirstLaunchIfNeeded() {}
    virtual void capture(const std::string& event, const AnalyticsProperties& properties) {
        static_cast<void>(event);
        static_cast<void>(properties);
    }
    // Identifies the signed-in user by uid.
    virtual void identify(const std::string& uid) { static_cast<void>(uid); }
    // Forgets the identified user.
    virtual void reset() {}
};

// The process's analytics service and client.
std::shared_ptr<AppAnalytics> makeSharedAnalytics();

} // namespace glimsora
