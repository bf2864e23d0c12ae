/*
 * Caches the server's telemetry policy in the store and evaluates it. applyPolicy saves the
 * "policy" object of an upload answer with an absolute expiry, activePolicy reads it back and
 * deletes it once expired, and policyDropsEvent and uploadDelayedByPolicy consult only the active
 * one. Rules compare event fields as the text made by policyValue, so a matcher "1" accepts both
 * the number 1 and the string "1". The pacing file holds the time of the last upload attempt,
 * written by markPolicyUploadAttempt.
 */
#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pallavorn::telemetry {

namespace {

using nlohmann::json;

// One day and seven days, in seconds.
constexpr double defaultPolicyLifetime = 86400;
constexpr double maximumPolicyLifetime = 604800;

// Integers print through dump. A whole double below 1e15 prints without a fraction, so 3.0 gives
// "3", the same as the integer 3. Other doubles use to_chars' shortest form, so 2.5 gives "2.5".
std::string numberText(const json& number) {
    if (number.is_number_integer()) return number.dump();
    const double value = number.get<double>();
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Entries that are null, arrays or objects give no text and so never match.
bool listContains(const json& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(), [&](const json& entry) { return policyValue(&entry) == text; });
}

} // namespace

std::optional<std::string> policyValue(const json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
    if (value->is_number()) return numberText(*value);
    return std::nullopt;
}

// Only the first key present decides, so {"exists": true, "eq": "x"} is judged by "exists" alone.
// An "eq" or "ne" whose operand has no text falls through to the next key. An absent value fails a
// string, boolean, "eq" or "in" matcher, but passes "ne" and "not_in".
bool policyMatcher(const json& matcher, const std::optional<std::string>& value) {
    if (matcher.is_string()) return value == matcher.get<std::string>();
    if (matcher.is_boolean()) return value == (matcher.get<bool>() ? "true" : "false");
    if (!matcher.is_object()) return false;
    if (const json* exists = member(matcher, "exists"); exists && exists->is_boolean()) {
        return value.has_value() == exists->get<bool>();
    }
    if (const json* eq = member(matcher, "eq")) {
        if (const auto operand = policyValue(eq)) return value == operand;
    }
    if (const json* ne = member(matcher, "ne")) {
        if (const auto operand = policyValue(ne)) return !value || *value != *operand;
    }
    if (const json* in = member(matcher, "in"); in && in->is_array()) {
        return value && listContains(*in, *value);
    }
    if (const json* notIn = member(matcher, "not_in"); notIn && notIn->is_array()) {
        return !value || !listContains(*notIn, *value);
    }
    return false;
}

bool policyDropsEvent(const json& policy, const json& event) {
    // Only a literal boolean true drops everything.
    if (const json* dropAll = member(policy, "drop_all"); dropAll && dropAll->is_boolean() && dropAll->get<bool>()) {
        return true;
    }
    const json* rules = member(policy, "rules");
    if (rules == nullptr || !rules->is_array()) return false;
    for (const json& rule : *rules) {
        if (!rule.is_object()) continue;
        const json* action = member(rule, "action");
        const json* where = member(rule, "where");
        // A malformed rule, or one whose action is not "drop", is skipped rather than failing the
        // policy. An empty "where" passes all_of, so such a rule drops every event.
        if (action == nullptr || *action != "drop" || where == nullptr || !where->is_object()) continue;
        const bool allMatch = std::all_of(where->items().begin(), where->items().end(), [&](const auto& entry) {
            // Each key names an event member. A missing member gives nullopt, which only "exists":
            // false, "ne" and "not_in" accept.
            return policyMatcher(entry.value(), policyValue(member(event, entry.key().c_str())));
        });
        if (allMatch) return true;
    }
    return false;
}

std::optional<json> activePolicy(const TelemetryStore& store) {
    auto policy = store.readJSON(files::policy);
    if (!policy || !policy->is_object()) return std::nullopt;
    // Without a parseable "expiresAt" the policy stays in force.
    if (const json* expiresAt = member(*policy, "expiresAt")) {
        // An expiry equal to now already counts as expired.
        if (const auto expiry = parseTelemetryDate(*expiresAt); expiry && *expiry <= store.now()) {
            store.remove(files::policy);
            return std::nullopt;
        }
    }
    return policy;
}

bool shouldDropByPolicy(const TelemetryStore& store, const json& event) {
    const auto policy = activePolicy(store);
    return policy && policyDropsEvent(*policy, event);
}

std::optional<json> jsonObject(const std::optional<std::string>& body) {
    if (!body) return std::nullopt;
    // A parse error yields a discarded value instead of throwing.
    auto parsed = json::parse(*body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

void applyPolicy(const TelemetryStore& store, const std::optional<std::string>& body) {
    const auto answer = jsonObject(body);
    if (!answer) return;
    const json* received = member(*answer, "policy");
    if (received == nullptr || !received->is_object()) return;
    json policy = *received;
    const json* ttl = member(policy, "ttl_seconds");
    // A missing or non-numeric ttl means one day. NaN becomes 0 and the rest are clamped, so -5
    // gives 0, which expires at the next read, and 1e9 gives 604800.
    double lifetime = ttl != nullptr && ttl->is_number() ? ttl->get<double>() : defaultPolicyLifetime;
    lifetime = std::isnan(lifetime) ? 0 : std::clamp(lifetime, 0.0, maximumPolicyLifetime);
    const auto expiry = store.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                          std::chrono::duration<double>(lifetime));
    // Replaces any "expiresAt" the server sent with the local expiry.
    policy["expiresAt"] = foundation::formatISO8601(expiry);
    store.writeJSON(policy, files::policy);
}

bool uploadDelayedByPolicy(const TelemetryStore& store, std::string_view pacingFile) {
    const auto policy = activePolicy(store);
    if (!policy) return false;
    const json* minimum = member(*policy, "min_upload_interval_seconds");
    // The negated test also turns NaN away, so zero, negative or NaN intervals never delay.
    if (minimum == nullptr || !minimum->is_number() || !(minimum->get<double>() > 0)) return false;
    const auto pacing = store.readJSON(pacingFile);
    if (!pacing || !pacing->is_object()) return false;
    const json* last = member(*pacing, "lastUploadAt");
    const auto lastUpload = last ? parseTelemetryDate(*last) : std::nullopt;
    // With no pacing file or no readable time, the upload is not held back.
    if (!lastUpload) return false;
    // With a minimum of 60 and the last upload 45 seconds ago, 45 < 60 delays it; at 60 seconds it
    // goes ahead.
    const double elapsed = std::chrono::duration<double>(store.now() - *lastUpload).count();
    return elapsed < minimum->get<double>();
}

void markPolicyUploadAttempt(const TelemetryStore& store, std::string_view pacingFile) {
    // Replaces the whole pacing file with the current time.
    store.writeJSON({{"lastUploadAt", foundation::formatISO8601(store.now())}}, pacingFile);
}

} // namespace pallavorn::telemetry
