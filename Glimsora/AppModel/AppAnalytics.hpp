#pragma once

#include <map>
#include <string>

namespace glimsora {

// The product-analytics calls the app model makes. Every call returns at once and reports
// nothing back; this base sends nothing.
class AppAnalytics {
public:
    using Properties = std::map<std::string, std::string>;

    virtual ~AppAnalytics() = default;

    virtual void setup() {}
    virtual void captureFirstLaunchIfNeeded() {}
    virtual void capture(const std::string& event, const Properties& properties) {
        static_cast<void>(event);
        static_cast<void>(properties);
    }
    // Identifies the signed-in user by uid.
    virtual void identify(const std::string& uid) { static_cast<void>(uid); }
    // Forgets the identified user.
    virtual void reset() {}
};

} // namespace glimsora
