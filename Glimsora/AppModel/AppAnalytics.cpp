/*
 * Connects the app model's analytics calls to the process's shared objects: setup and the
 * first-launch event go to AnalyticsService, while events, identify and reset go to
 * AnalyticsClient.
 */
#include "Glimsora/AppModel/AppAnalytics.hpp"

#include "Glimsora/Analytics/AnalyticsService.hpp"

namespace glimsora {

namespace {

class SharedAnalytics final : public AppAnalytics {
public:
    void setup() override { AnalyticsService::shared().setup(); }
    void captureFirstLaunchIfNeeded() override { AnalyticsService::shared().captureFirstLaunchIfNeeded(); }
    void capture(const std::string& event, const AnalyticsProperties& properties) override {
        AnalyticsClient::shared().capture(event, properties);
    }
    void identify(const std::string& uid) override { AnalyticsClient::shared().identify(uid); }
    void reset() override { AnalyticsClient::shared().reset(); }
};

} // namespace

// Each call makes a new wrapper, but every wrapper drives the same shared service and client.
std::shared_ptr<AppAnalytics> makeSharedAnalytics() {
    return std::make_shared<SharedAnalytics>();
}

} // namespace glimsora
