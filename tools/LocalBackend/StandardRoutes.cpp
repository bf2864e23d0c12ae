#include "tools/LocalBackend/DocumentRoutes.hpp"
#include "tools/LocalBackend/IdentityRoutes.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

namespace localbackend {

// One line per service; each module adds its routes and keeps its own state.
void installStandardRoutes(LocalBackend& backend) {
    backend.install<TelemetryRoutes>();
    backend.install<IdentityRoutes>();
    backend.install<DocumentRoutes>();
}

} // namespace localbackend
