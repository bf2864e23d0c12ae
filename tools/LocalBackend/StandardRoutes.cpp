#include "tools/LocalBackend/AnalyticsRoutes.hpp"
#include "tools/LocalBackend/DocumentRoutes.hpp"
#include "tools/LocalBackend/IdentityRoutes.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"
#include "tools/LocalBackend/UpdateRoutes.hpp"

namespace localbackend {

// One line per service; each module adds its routes and keeps its own state.
void installStandardRoutes(LocalBackend& backend) {
    backend.install<TelemetryRoutes>();
    backend.install<IdentityRoutes>();
    backend.install<DocumentRoutes>();
    backend.install<AnalyticsRoutes>();
    backend.install<UpdateRoutes>();
}

} // namespace localbackend
