#pragma once

#include "Platform/Foundation/URL.hpp"

namespace glimsora {

// The fixed web addresses of the application: the sign-in site, the back end's web functions and
// the public site. Each is built once, on first use.
struct GlimsoraConstants {
    static const foundation::URL& authLoginURL();
    static const foundation::URL& telemetryTokenFunctionURL();
    static const foundation::URL& telemetryFunctionURL();
    static const foundation::URL& helpURL();
    static const foundation::URL& licensesURL();
};

} // namespace glimsora
