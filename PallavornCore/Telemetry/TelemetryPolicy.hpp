#pragma once

#include "PallavornCore/Telemetry/TelemetryStore.hpp"

#include <optional>
#include <string>

namespace pallavorn::telemetry {

// The server's policy, cached in "telemetry-policy.json" with an "expiresAt" and shared by both
// programs: it can drop events by rule and pace uploads.

// The text a policy compares: a string as it is, "true"/"false", a number in decimal; nothing for
// an absent value (nullptr), null, an array or an object.
std::optional<std::string> policyValue(const nlohmann::json* value);

// Whether `matcher` (a string, a boolean, or an object with "exists", "eq", "ne", "in" or
// "not_in", tried in that order) accepts an event value.
bool policyMatcher(const nlohmann::json& matcher, const std::optional<std::string>& value);

// Whether `policy` drops `event`: "drop_all", or a rule {"action": "drop", "where": {...}} whose
// every entry matches.
bool policyDropsEvent(const nlohmann::json& policy, const nlohmann::json& event);

// The stored policy while it is in force; an expired one is deleted.
std::optional<nlohmann::json> activePolicy(const TelemetryStore& store);

bool shouldDropByPolicy(const TelemetryStore& store, const nlohmann::json& event);

// Stores the "policy" object of an answer body, if it has one, with its expiry ("ttl_seconds",
// default one day, at most seven).
void applyPolicy(const TelemetryStore& store, const std::optional<std::string>& body);

// True while a policy in force sets "min_upload_interval_seconds" and fewer seconds have passed
// since the "lastUploadAt" of `pacingFile`.
bool uploadDelayedByPolicy(const TelemetryStore& store, std::string_view pacingFile);
void markPolicyUploadAttempt(const TelemetryStore& store, std::string_view pacingFile);

// A JSON object parsed from an answer body, if it is one.
std::optional<nlohmann::json> jsonObject(const std::optional<std::string>& body);

} // namespace pallavorn::telemetry
