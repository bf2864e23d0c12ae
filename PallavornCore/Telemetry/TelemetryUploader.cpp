/*
 * Runs the upload cycle. flushIfAllowed checks its gates, sends the oldest batch of up to 20
 * queued events as {"events": [...]}, and marks the pacing time. complete then runs on the same
 * serial queue, stores any policy from the answer, and removes, keeps or backs off on the batch
 * according to the status. uploadInFlight_ allows one request at a time, and the callback carries
 * the batch size so that exactly the sent events are removed.
 */
#include "PallavornCore/Telemetry/TelemetryUploader.hpp"

#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"

namespace pallavorn::telemetry {

using namespace std::chrono_literals;

net::URLSessionConfiguration telemetrySessionConfiguration() {
    auto configuration = net::URLSessionConfiguration::ephemeral();
    configuration.timeoutIntervalForRequest = 10s;
    configuration.timeoutIntervalForResource = 15s;
    return configuration;
}

TelemetryUploader::TelemetryUploader(const TelemetryStore& store, foundation::SerialQueue& queue,
                                     foundation::URL endpoint, net::URLSessionConfiguration session, Jitter jitter)
    : store_(store),
      queue_(queue),
      endpoint_(std::move(endpoint)),
      jitter_(std::move(jitter)),
      events_(store),
      session_(std::make_unique<net::URLSession>(session)) {}

void TelemetryUploader::appendEvent(const nlohmann::json& event) { events_.append(event); }

void TelemetryUploader::cancelUploads() { session_.reset(); }

void TelemetryUploader::flushIfAllowed() {
    // A cancelled session stays null, which stops every later flush.
    if (uploadInFlight_ || !session_) return;
    if (const auto until = backendBackoffUntil(store_); until && *until > store_.now()) return;
    if (uploadDelayedByPolicy(store_, files::policyUpload)) return;
    const auto queued = events_.events();
    if (queued.empty()) return;
    // With 45 events queued, 20 are sent; a success then flushes again for the next 20.
    const size_t batchSize = std::min(queued.size(), maxBatchEvents);
    const std::vector<nlohmann::json> batch(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(batchSize));
    const auto token = store_.telemetryToken();
    // Without a token only a local http endpoint is posted to, and then with no Authorization
    // header.
    if (!token && !isLocalTelemetryEndpoint(endpoint_)) return;

    uploadInFlight_ = true;
    // Marked before the request, so pacing counts attempts, failed ones included.
    markPolicyUploadAttempt(store_, files::policyUpload);
    net::URLRequest request(endpoint_);
    request.httpMethod = "POST";
    request.timeoutInterval = 60s;
    request.setValue("application/json", "Content-Type");
    if (token) request.setValue("Bearer " + *token, "Authorization");
    request.httpBody = nlohmann::json{{"events", batch}}.dump();
    session_
        ->dataTask(std::move(request), queue_,
                   [this, batchSize](net::DataTaskResult result) { complete(result, batchSize); })
        ->resume();
}

void TelemetryUploader::complete(const net::DataTaskResult& result, size_t batchSize) {
    uploadInFlight_ = false;
    // The body is passed on only when there was a response; applyPolicy ignores a missing or
    // non-object body.
    const std::optional<std::string> body =
        result.response ? std::optional<std::string>(result.data) : std::optional<std::string>();
    applyPolicy(store_, body);
    // A transport failure keeps the batch and backs off without answer data.
    if (result.error || !result.response) {
        applyBackoff(store_, backoffSeconds(store_, std::nullopt, nullptr, jitter_));
        return;
    }
    const int status = result.response->statusCode;
    if (status >= 200 && status <= 299) {
        const bool removed = events_.removeFront(batchSize, false);
        clearBackendBackoff(store_);
        // A queue that could not be rewritten still starts with the batch just delivered: the
        // next trigger tries again rather than sending it twice in a row now.
        if (removed && !events_.events().empty()) flushIfAllowed();
    } else if (status == 401 || status == 403) {
        // Authorisation failures discard the batch and still back off, using the answer.
        events_.removeFront(batchSize, false);
        applyBackoff(store_, backoffSeconds(store_, body, &*result.response, jitter_));
    } else if (status == 408 || status == 429 || status >= 500) {
        applyBackoff(store_, backoffSeconds(store_, body, &*result.response, jitter_));
    } else {
        // Any other status, 400 for example, drops the batch only while the queue still holds at
        // least batchSize events.
        events_.removeFront(batchSize, true);
    }
}

} // namespace pallavorn::telemetry
