#pragma once

#include "Glimsora/Analytics/AnalyticsClient.hpp"
#include "PallavornCore/Telemetry/TelemetryStore.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <optional>
#include <string>

namespace glimsora {

// Where analytics messages go and the key that goes with them.
struct AnalyticsEndpoint {
    foundation::URL ingestionURL;
    std::string projectToken;

    // The analytics service, with the project token from GLIMSORA_ANALYTICS_TOKEN (deployment
    // configuration, like every key); without it nothing is sent.
    static AnalyticsEndpoint production();
    // "<base>/analytics/capture" on a local back end, with the token it expects.
    static AnalyticsEndpoint localBackend(const foundation::URL& backendBaseURL);
    // The local back end when "local-backend.json" is in the app's config folder, else production().
    static AnalyticsEndpoint configured();
};

// The application's set-up of the analytics client: the installation's identifier as the
// anonymous identity, the properties sent with every event, and the one-time first-launch event.
// The app model calls setup() and captureFirstLaunchIfNeeded() once, from start(), on the main
// thread, and then sends its own events through the same client.
class AnalyticsService {
public:
    static constexpr const char* firstLaunchSentKey = "analytics.firstLaunchSent";

    struct Environment {
        // The shared telemetry folder, which holds "install-id.txt".
        pallavorn::telemetry::TelemetryFolder telemetryFolder;
        foundation::UserDefaults defaults;
        AnalyticsEndpoint endpoint;
        AnalyticsClient* client;

        // The app's own: the shared container, the user defaults, configured(), the shared client.
        static Environment standard();
    };

    explicit AnalyticsService(Environment environment);

    // The service of the process, on the standard environment.
    static AnalyticsService& shared();

    void setup();
    void captureFirstLaunchIfNeeded();
    // The identifier in "install-id.txt", made and stored when there is none. Never fails; the
    // first answer is kept for the life of this object.
    std::string resolveInstallID();

private:
    Environment environment_;
    std::optional<std::string> installIDCache_;
    // The identifier was read from an existing file rather than made now.
    bool installIDPreexisted_ = false;
};

} // namespace glimsora
