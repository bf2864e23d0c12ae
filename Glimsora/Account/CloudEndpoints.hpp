#pragma once

#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "Platform/Foundation/URL.hpp"

#include <string>

namespace glimsora {

// Where the cloud client sends its requests: the browser login page, the identity services (custom
// token sign-in and token refresh), the document store, the back end's telemetry functions, and
// the identity project's web API key. production() is what the app uses; tests and local runs
// point every endpoint at a local back end.
struct CloudEndpoints {
    foundation::URL authLoginURL;
    // Scheme and host of the identity toolkit ("/v1/accounts:signInWithCustomToken" follows).
    foundation::URL identityToolkitURL;
    // Scheme and host of the token service ("/v1/token" follows).
    foundation::URL secureTokenURL;
    // Scheme and host of the document store ("/v1/projects/..." follows).
    foundation::URL firestoreURL;
    foundation::URL telemetryTokenFunctionURL;
    foundation::URL telemetryFunctionURL;
    std::string firestoreProject;
    // Sent as the "key" query item to the identity services. It is deployment configuration, not
    // part of the program: production() takes it from GLIMSORA_WEB_API_KEY.
    std::string webAPIKey;

    static CloudEndpoints production();
    // Every endpoint on the local back end of `config`; the key is the file's "webApiKey", else
    // "local-web-api-key".
    static CloudEndpoints localBackend(const pallavorn::LocalBackendConfig& config);
    // The local back end when "local-backend.json" is in the app's config folder
    // ($XDG_CONFIG_HOME/glimsora), else production().
    static CloudEndpoints configured();

    foundation::URL signInWithCustomTokenURL() const;
    foundation::URL tokenRefreshURL() const;
    // The settings document of `uid`; the uid is one path segment, escaped where it needs to be.
    foundation::URL documentURL(const std::string& uid) const;
    foundation::URL commitURL() const;
    // "projects/<project>/databases/(default)/documents/users/<uid>", as commits name it.
    std::string documentName(const std::string& uid) const;
};

} // namespace glimsora
