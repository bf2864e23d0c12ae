/*
 * Reads the daemon's activity file from the current settings folder in the app-group container and
 * turns it into a VcamActivity, falling back to the inactive reading when the file is missing,
 * unreadable or not JSON. The file's active flag counts only when its heartbeat lies within
 * staleInterval seconds of the environment's clock, in either direction; otherwise the reading is
 * marked stale and clients and stream status are dropped. A client's name comes from the
 * known-identifier table, then the running-application lookup, then the identifier's last piece.
 */
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"

#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Workspace/RunningApplications.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace glimsora {

namespace {

using Json = nlohmann::json;

// Null when the key is absent, so callers can test presence and type in one step.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    // A present but non-string value counts as absent.
    return value != nullptr && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

// A JSON number truncated toward zero; values beyond the 64-bit range saturate rather than
// overflow.
std::optional<std::int64_t> truncatedInteger(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    if (value->is_number_unsigned()) {
        // Unsigned values above the signed maximum clamp to it, so 2^64-1 becomes
        // 9223372036854775807.
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), maximum));
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    const double truncated = std::trunc(value->get<double>());
    // 2^63 is the first double beyond the range; -2^63 is the last one inside it.
    if (truncated >= 9223372036854775808.0) return maximum;
    if (truncated <= -9223372036854775808.0) return minimum;
    // Within range, 3.9 becomes 3 and -3.9 becomes -3.
    return static_cast<std::int64_t>(truncated);
}

// The signed age of an internet date-time without fractional seconds, in seconds from `now`.
std::optional<double> heartbeatAge(const std::optional<std::string>& heartbeatAt, foundation::Date now) {
    // A timestamp with a fractional part is rejected without parsing, so such a heartbeat makes an
    // active file stale.
    if (!heartbeatAt || heartbeatAt->find('.') != std::string::npos) return std::nullopt;
    const auto heartbeat = foundation::parseISO8601(*heartbeatAt);
    if (!heartbeat) return std::nullopt;
    // In seconds of double precision: the clock's own difference overflows for dates centuries apart.
    using Seconds = std::chrono::duration<double>;
    // Positive when the heartbeat is ahead of now; read compares the absolute value.
    return (Seconds(heartbeat->time_since_epoch()) - Seconds(now.time_since_epoch())).count();
}

} // namespace

VcamActivityReader::VcamActivityReader(SettingsStore store, double staleInterval)
    : VcamActivityReader(store, staleInterval, Environment{.runningApplicationName = workspace::runningApplicationName}) {}

VcamActivityReader::VcamActivityReader(SettingsStore store, double staleInterval, Environment environment)
    : store_(store), staleInterval_(staleInterval), environment_(std::move(environment)) {}

VcamActivity VcamActivityReader::read() const {
    const auto container = foundation::appGroupContainer();
    const auto name = SettingsStore::configFolderName(SettingsStore::currentFolderName) / fileName;
    // The path is set first so that every early return still reports where the file was looked
    // for.
    VcamActivity activity = VcamActivity::inactive(container->pathOf(name));
    Json root;
    try {
        root = Json::parse(container->readFile(name));
    } catch (const std::exception&) {
        // Missing, unreadable or not JSON: an idle camera, silently.
        return activity;
    }
    // Valid JSON that is not an object, such as an array, also reads as idle.
    if (!root.is_object()) return activity;

    activity.heartbeatAt = stringMember(root, "heartbeatAt");
    activity.updatedAt = stringMember(root, "updatedAt");
    const Json* activeValue = member(root, "active");
    const bool saysActive = activeValue != nullptr && activeValue->is_boolean() && activeValue->get<bool>();
    if (saysActive) {
        const auto age = heartbeatAge(activity.heartbeatAt, environment_.now());
        // With staleInterval 3, a heartbeat 3 seconds either side of now passes; 3.5 seconds away,
        // or no usable heartbeat, marks the reading stale.
        activity.stale = !age || std::fabs(*age) > staleInterval_;
    }
    // Kept even when inactive or stale; a missing or non-number count gives 0, and a negative one
    // such as -2 is clamped to 0.
    activity.clientCount = std::max<std::int64_t>(0, truncatedInteger(member(root, "clientCount")).value_or(0));
    if (saysActive && !activity.stale) {
        activity.active = true;
        activity.clients = parseClients(member(root, "clients"));
        activity.streamStatus = stringMember(root, "streamStatus");
    }
    return activity;
}

std::vector<VcamClient> VcamActivityReader::parseClients(const Json* clients) const {
    if (clients == nullptr || !clients->is_array()) return {};
    for (const auto& element : *clients) {
        // One element that is not an object empties the whole list.
        if (!element.is_object()) return {};
    }
    std::vector<VcamClient> result;
    for (const auto& element : *clients) {
        const auto pid = truncatedInteger(member(element, "pid"));
        // Elements without a numeric pid are skipped, so the list can be shorter than clientCount.
        if (!pid) continue;
        const auto signingID = stringMember(element, "signingID");
        result.push_back(VcamClient{.signingID = signingID, .pid = *pid, .displayName = displayName(*pid, signingID)});
    }
    return result;
}

std::string VcamActivityReader::displayName(std::int64_t pid, const std::optional<std::string>& signingID) const {
    if (signingID) {
        // A known identifier wins even over the running process's own name.
        if (auto known = knownClientName(*signingID)) return *known;
    }
    // Only real process ids reach the system.
    if (pid >= 1 && pid <= std::numeric_limits<std::int32_t>::max() && environment_.runningApplicationName) {
        if (auto name = environment_.runningApplicationName(pid); name && !name->empty()) return *name;
    }
    // Reached when there is no lookup, the pid is outside 1 to INT32_MAX, or the lookup gives no
    // name or an empty one.
    if (!signingID || signingID->empty()) return "Unknown app";
    return cleanedSigningIDLeaf(*signingID);
}

} // namespace glimsora
