#include "Glimsora/Account/CloudEndpoints.hpp"

#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <cstdlib>

namespace glimsora {

namespace {

foundation::URL fixedURL(const char* text) {
    return *foundation::URL::parse(text);
}

// "<base>/v1/projects/<project>/databases/(default)/documents"
foundation::URL documentsURL(const CloudEndpoints& endpoints) {
    return endpoints.firestoreURL.appendingPathComponent("v1")
        .appendingPathComponent("projects")
        .appendingPathComponent(endpoints.firestoreProject)
        .appendingPathComponent("databases")
        .appendingPathComponent("(default)")
        .appendingPathComponent("documents");
}

foundation::URL withKey(const foundation::URL& url, const std::string& key) {
    return url.settingQueryItems({{"key", key}});
}

} // namespace

CloudEndpoints CloudEndpoints::production() {
    const char* key = std::getenv("GLIMSORA_WEB_API_KEY");
    return CloudEndpoints{
        .authLoginURL = GlimsoraConstants::authLoginURL(),
        .identityToolkitURL = fixedURL("https://identitytoolkit.googleapis.com"),
        .secureTokenURL = fixedURL("https://securetoken.googleapis.com"),
        .firestoreURL = fixedURL("https://firestore.googleapis.com"),
        .telemetryTokenFunctionURL = GlimsoraConstants::telemetryTokenFunctionURL(),
        .telemetryFunctionURL = GlimsoraConstants::telemetryFunctionURL(),
        .firestoreProject = "glimsora-b0724",
        .webAPIKey = key != nullptr ? key : "",
    };
}

CloudEndpoints CloudEndpoints::localBackend(const pallavorn::LocalBackendConfig& config) {
    return CloudEndpoints{
        .authLoginURL = config.authLoginURL(),
        .identityToolkitURL = config.servicesBaseURL(),
        .secureTokenURL = config.servicesBaseURL(),
        .firestoreURL = config.servicesBaseURL(),
        .telemetryTokenFunctionURL = config.telemetryTokenURL(),
        .telemetryFunctionURL = config.telemetryBatchURL(),
        .firestoreProject = "glimsora-b0724",
        .webAPIKey = config.webAPIKey.value_or("local-web-api-key"),
    };
}

CloudEndpoints CloudEndpoints::configured() {
    const auto folder = foundation::UserDefaults::standard().fileURL().parent_path();
    if (const auto local = pallavorn::LocalBackendConfig::load(folder)) {
        return localBackend(*local);
    }
    return production();
}

foundation::URL CloudEndpoints::signInWithCustomTokenURL() const {
    return withKey(identityToolkitURL.appendingPathComponent("v1").appendingPathComponent("accounts:signInWithCustomToken"),
                   webAPIKey);
}

foundation::URL CloudEndpoints::tokenRefreshURL() const {
    return withKey(secureTokenURL.appendingPathComponent("v1").appendingPathComponent("token"), webAPIKey);
}

foundation::URL CloudEndpoints::documentURL(const std::string& uid) const {
    return documentsURL(*this).appendingPathComponent("users").appendingPathComponent(uid);
}

foundation::URL CloudEndpoints::commitURL() const {
    // "documents:commit" is the collection's custom method, written after the last segment.
    const foundation::URL documents = documentsURL(*this);
    return *foundation::URL::parse(documents.absoluteString() + ":commit");
}

std::string CloudEndpoints::documentName(const std::string& uid) const {
    return "projects/" + firestoreProject + "/databases/(default)/documents/users/" + uid;
}

} // namespace glimsora
