/*
 * Builds the app's analytics service. It picks an endpoint: a local backend when a local config
 * sits beside the user-defaults file, otherwise the production URL with a token from the
 * environment. It resolves the install identifier from the shared telemetry folder and sets up the
 * client to use that identifier as its anonymous identity. captureFirstLaunchIfNeeded reads
 * installIDPreexisted_, which only resolveInstallID sets, so setup should run before it.
 */
#include "Glimsora/Analytics/AnalyticsService.hpp"

#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <cstdlib>

namespace glimsora {

namespace {

constexpr const char* localBackendProjectToken = "local-analytics-token";

} // namespace

AnalyticsEndpoint AnalyticsEndpoint::production() {
    // An unset variable gives an empty token, and the client then sends nothing.
    const char* token = std::getenv("GLIMSORA_ANALYTICS_TOKEN");
    return AnalyticsEndpoint{
        .ingestionURL = *foundation::URL::parse("https://analytics.glimsora.app/capture"),
        .projectToken = token != nullptr ? token : "",
    };
}

AnalyticsEndpoint AnalyticsEndpoint::localBackend(const foundation::URL& backendBaseURL) {
    // Messages are posted to <base>/analytics/capture with a fixed local token.
    return AnalyticsEndpoint{
        .ingestionURL = backendBaseURL.appendingPathComponent("analytics").appendingPathComponent("capture"),
        .projectToken = localBackendProjectToken,
    };
}

AnalyticsEndpoint AnalyticsEndpoint::configured() {
    // The local-backend config is looked for in the folder holding the standard defaults file.
    const auto folder = foundation::UserDefaults::standard().fileURL().parent_path();
    if (const auto local = pallavorn::LocalBackendConfig::load(folder)) {
        return localBackend(local->backendBaseURL);
    }
    return production();
}

AnalyticsService::Environment AnalyticsService::Environment::standard() {
    return Environment{
        .telemetryFolder = pallavorn::telemetry::telemetryFolder(),
        .defaults = foundation::UserDefaults::standard(),
        .endpoint = AnalyticsEndpoint::configured(),
        .client = &AnalyticsClient::shared(),
    };
}

AnalyticsService::AnalyticsService(Environment environment) : environment_(std::move(environment)) {}

AnalyticsService& AnalyticsService::shared() {
    static AnalyticsService service(Environment::standard());
    return service;
}

void AnalyticsService::setup() {
    const std::string id = resolveInstallID();
    environment_.client->setup(AnalyticsConfiguration{
        .projectToken = environment_.endpoint.projectToken,
        .ingestionEndpoint = environment_.endpoint.ingestionURL,
        .anonymousIdentifier =
            [id](const std::string& generated) {
                // The install identifier replaces the generated one only if it is a UUID string,
                // and it is uppercased. Otherwise the client's own UUID is used.
                return foundation::isUUIDString(id) ? foundation::asciiUppercased(id) : generated;
            },
    });
    // Every message then carries the platform and the install identifier, whatever the anonymous
    // identity turned out to be.
    environment_.client->registerSuperProperties({{"platform", "linux"}, {"install_id", id}});
}

void AnalyticsService::captureFirstLaunchIfNeeded() {
    // The flag is set before capturing, so the check runs at most once per defaults store even if
    // the message is dropped or never delivered.
    if (environment_.defaults.boolValue(firstLaunchSentKey) == true) return;
    environment_.defaults.setBool(firstLaunchSentKey, true);
    // An identifier that was already there (left by the camera daemon, the preview's telemetry
    // or an earlier installation) means this is not the first launch.
    if (!installIDPreexisted_) environment_.client->capture("app_first_launch");
}

std::string AnalyticsService::resolveInstallID() {
    // Cached for the process, so repeated calls return the same identifier without touching the
    // store again.
    if (installIDCache_) return *installIDCache_;
    const pallavorn::telemetry::TelemetryStore store(environment_.telemetryFolder, pallavorn::telemetry::systemNow(),
                                                     foundation::Logger("com.durnvexel.glimsora", "analytics"),
                                                     "Could not write the install identifier: ");
    if (auto existing = store.storedInstallID()) {
        installIDPreexisted_ = true;
        installIDCache_ = std::move(existing);
    } else {
        // Made and stored now; when it cannot be stored, this process still uses it.
        installIDCache_ = store.installID();
    }
    return *installIDCache_;
}

} // namespace glimsora
