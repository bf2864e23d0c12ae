/*
 * Decides how long uploads pause after a failed attempt and stores that pause. backoffSeconds()
 * prefers the server's hints and otherwise uses an exponential delay. That delay is driven by the
 * failure count kept in the backend back-off file. applyBackoff() writes the deadline and adds one
 * to the count, and backendBackoffUntil() reads the deadline back. clearBackendBackoff() deletes
 * the file, which resets both the deadline and the count.
 */
#include "PallavornCore/Telemetry/TelemetryBackoff.hpp"

#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

namespace pallavorn::telemetry {

namespace {

using nlohmann::json;

constexpr double minimumBackoff = 1;
constexpr double maximumBackoff = 86400;

// Server hints are kept within 1 s to one day. A value of 0 becomes 1 and a week becomes 86400.
double limited(double seconds) { return std::clamp(seconds, minimumBackoff, maximumBackoff); }

// The whole text as a finite decimal number ("5", "2.5", "1e3"); an HTTP date is not one.
std::optional<double> decimalNumber(const std::string& text) {
    double value = 0;
    // from_chars accepts no leading spaces or '+'. "5s" is rejected because it is not fully
    // consumed, and "inf" is rejected by the finiteness check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

int storedFailureCount(const TelemetryStore& store) {
    const auto file = store.readJSON(files::backendBackoff);
    if (!file || !file->is_object()) return 0;
    const auto count = file->find("failureCount");
    if (count == file->end() || !count->is_number()) return 0;
    const double value = count->get<double>();
    // A missing, non-numeric or non-finite count is read as 0. Large values are capped before the
    // cast so it cannot overflow int.
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, 0.0, 1e6)) : 0;
}

} // namespace

Jitter randomJitter() {
    return [] {
        static foundation::Mutex mutex;
        // One engine is shared by every jitter this function returns, so the mutex serialises
        // concurrent calls.
        static std::mt19937_64 engine GLIMSORA_GUARDED_BY(mutex){std::random_device{}()};
        foundation::LockGuard lock(mutex);
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
}

double backoffSeconds(const TelemetryStore& store, const std::optional<std::string>& body,
                      const net::HTTPURLResponse* response, const Jitter& jitter) {
    if (response != nullptr) {
        if (const auto retryAfter = response->value("Retry-After")) {
            // An HTTP-date Retry-After is not a decimal number, so it falls through to the body
            // hints.
            if (const auto seconds = decimalNumber(*retryAfter)) return limited(*seconds);
        }
    }
    if (const auto answer = jsonObject(body)) {
        if (const auto seconds = answer->find("backoff_seconds"); seconds != answer->end() && seconds->is_number()) {
            const double value = seconds->get<double>();
            // NaN is skipped, a negative value becomes 1 s, and infinity becomes one day.
            if (!std::isnan(value)) return limited(value);
        }
        if (const auto until = answer->find("backoff_until"); until != answer->end()) {
            if (const auto date = parseTelemetryDate(*until)) {
                // A deadline already past gives a negative span, which is clamped to 1 s.
                return limited(std::chrono::duration<double>(*date - store.now()).count());
            }
        }
    }
    // With no stored failures the exponent is 1, giving 60 s, and a jitter of 0.5 makes it 66 s.
    // From exponent 7 on (30 x 128 = 3840), the base is capped at 3600, so the longest wait is
    // 4320 s.
    const int exponent = std::min(storedFailureCount(store) + 1, 8);
    const double base = std::min(30.0 * std::pow(2.0, exponent), 3600.0);
    return base + std::clamp(jitter(), 0.0, 1.0) * 0.2 * base;
}

void applyBackoff(const TelemetryStore& store, double seconds) {
    const auto until = store.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                         std::chrono::duration<double>(seconds));
    // The whole file is rewritten, and the count is read first, so each call adds exactly one
    // failure.
    store.writeJSON({{"backoffUntil", foundation::formatISO8601(until)}, {"failureCount", storedFailureCount(store) + 1}},
                    files::backendBackoff);
}

std::optional<foundation::Date> backendBackoffUntil(const TelemetryStore& store) {
    const auto file = store.readJSON(files::backendBackoff);
    if (!file || !file->is_object()) return std::nullopt;
    const auto until = file->find("backoffUntil");
    // A missing or unparsable deadline means no back-off is recorded.
    return until == file->end() ? std::nullopt : parseTelemetryDate(*until);
}

// Removing the file also resets the failure count, so the next back-off without hints starts again
// at a 60 s base.
void clearBackendBackoff(const TelemetryStore& store) { store.remove(files::backendBackoff); }

} // namespace pallavorn::telemetry
