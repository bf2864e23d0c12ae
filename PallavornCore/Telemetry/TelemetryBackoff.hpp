#pragma once

#include "PallavornCore/Telemetry/TelemetryStore.hpp"
#include "Platform/Net/URLRequest.hpp"

#include <functional>
#include <optional>

namespace pallavorn::telemetry {

// A uniform random number in [0, 1], for the back-off's jitter; tests inject a fixed one.
using Jitter = std::function<double()>;
Jitter randomJitter();

// How long to wait before the next upload: the answer's "Retry-After" (decimal seconds), else
// the body's "backoff_seconds" or "backoff_until", each kept within 1 s to one day; without hints
// 30 x 2^n s (n = failures so far + 1, at most 8) capped at one hour, plus up to a fifth more.
double backoffSeconds(const TelemetryStore& store, const std::optional<std::string>& body,
                      const net::HTTPURLResponse* response, const Jitter& jitter);

// Records a back-off of `seconds` from now in "backend-backoff.json" and counts the failure.
void applyBackoff(const TelemetryStore& store, double seconds);

std::optional<foundation::Date> backendBackoffUntil(const TelemetryStore& store);
void clearBackendBackoff(const TelemetryStore& store);

} // namespace pallavorn::telemetry
