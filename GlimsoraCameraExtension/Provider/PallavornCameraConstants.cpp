/*
 * Hands out the daemon's fixed device and stream identifiers, its telemetry address and its two
 * loggers. Each is built once, on first call, as a function-local static and then returned by
 * reference. A fixed value that fails to parse is logged as a fault and ends the process, so
 * callers never get a malformed identifier or address.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"

#include "Platform/Foundation/UUID.hpp"

#include <cstdlib>

namespace pallavorn {

namespace {

constexpr const char* logSubsystem = "com.durnvexel.glimsora.Extension";

// A fixed text that does not parse is a fault of this program: it cannot start.
std::string fixedUUID(const char* text) {
    // Both identifier functions pass through here, so each text is checked once, on its first
    // request, and never again.
    if (!foundation::isUUIDString(text)) {
        defaultLog().fault(std::string("Malformed fixed identifier ") + text);
        std::abort();
    }
    return text;
}

} // namespace

namespace PallavornCameraConstants {

const std::string& deviceID() {
    static const std::string identifier = fixedUUID("4D90E78E-B394-4DA7-A6DF-AC04B93F3B25");
    return identifier;
}

const std::string& streamID() {
    static const std::string identifier = fixedUUID("60A7D62E-327D-4812-9B08-7D1B31A74F58");
    return identifier;
}

const foundation::URL& telemetryURL() {
    static const foundation::URL url = [] {
        const auto parsed = foundation::URL::parse("https://functions.glimsora.app/api/telemetryBatch");
        if (!parsed) {
            defaultLog().fault("Malformed telemetry address");
            std::abort();
        }
        return *parsed;
    }();
    return url;
}

} // namespace PallavornCameraConstants

const foundation::Logger& activityLog() {
    static const foundation::Logger log(logSubsystem, "activity");
    return log;
}

const foundation::Logger& defaultLog() {
    static const foundation::Logger log(logSubsystem, "default");
    return log;
}

} // namespace pallavorn
