/*
 * Builds each fixed web address on its first call into a function-local static and hands out a
 * reference to it, so every caller shares one object for the life of the program. C++ runs that
 * first initialisation once even when threads reach it together, so each address is parsed at most
 * once.
 */
#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"

namespace glimsora {

namespace {

// The texts are fixed and valid, so parsing cannot fail.
foundation::URL fixedURL(const char* text) {
    return *foundation::URL::parse(text);
}

} // namespace

const foundation::URL& GlimsoraConstants::authLoginURL() {
    static const foundation::URL url = fixedURL("https://login.glimsora.app/desktop-login");
    return url;
}

const foundation::URL& GlimsoraConstants::telemetryTokenFunctionURL() {
    static const foundation::URL url = fixedURL("https://functions.glimsora.app/api/telemetryToken");
    return url;
}

const foundation::URL& GlimsoraConstants::telemetryFunctionURL() {
    static const foundation::URL url = fixedURL("https://functions.glimsora.app/api/telemetryBatch");
    return url;
}

const foundation::URL& GlimsoraConstants::helpURL() {
    static const foundation::URL url = fixedURL("https://glimsora.app/help");
    return url;
}

const foundation::URL& GlimsoraConstants::licensesURL() {
    static const foundation::URL url = fixedURL("https://glimsora.app/licenses");
    return url;
}

} // namespace glimsora
