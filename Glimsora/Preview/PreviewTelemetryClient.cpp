/*
 * Reports the preview's telemetry from a private serial queue. Each public call copies its
 * arguments into a task, so the store, the state confirmation, the in-flight counter and the
 * network session are used from that queue. Frame states go through the confirmation, which
 * decides when a state is reported, while switching the preview off builds its event at once. Each
 * event is checked against the server's policy and then sent alone with the stored token. The
 * reply's policy is applied, and a refused token raises a signal.
 */
#include "Glimsora/Preview/PreviewTelemetryClient.hpp"

#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"
#include "Glimsora/Preview/PreviewTelemetryFields.hpp"
#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "PallavornCore/Telemetry/TelemetryEvent.hpp"
#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <thread>

namespace glimsora {

using nlohmann::json;
namespace telemetry = pallavorn::telemetry;

std::shared_ptr<PreviewTelemetryClient> PreviewTelemetryClient::shared() {
    // Never released: its queue may still have work when the process ends.
    static auto* const client = new std::shared_ptr<PreviewTelemetryClient>(
        std::make_shared<PreviewTelemetryClient>(
            pallavorn::configuredTelemetryBatchURL(GlimsoraConstants::telemetryFunctionURL()), Configuration()));
    return *client;
}

// Members are built in declaration order, so configuration_ is ready when the store and the
// session read from it.
PreviewTelemetryClient::PreviewTelemetryClient(foundation::URL endpoint, Configuration configuration)
    : endpoint_(std::move(endpoint)),
      configuration_(std::move(configuration)),
      queue_(std::make_unique<foundation::SerialQueue>("Glimsora.PreviewTelemetry")),
      store_(configuration_.folder, configuration_.now, foundation::Logger("com.durnvexel.glimsora", "default"),
             "Failed to write Glimsora preview telemetry state: "),
      session_(std::make_unique<net::URLSession>(configuration_.session)) {}

PreviewTelemetryClient::~PreviewTelemetryClient() {
    // Stop the network first so that nothing new is posted, then let what was posted run while
    // every member still exists.
    queue_->sync([this] { session_.reset(); });
    // On a serial queue, an empty task returns only after every task queued before it has run.
    queue_->sync([] {});
}

void PreviewTelemetryClient::startSession() {
    // Queued like the records, so a session starts before any frame recorded after this call.
    queue_->async([this] { confirmation_.startSession(); });
}

void PreviewTelemetryClient::endSession() {
    queue_->async([this] { confirmation_.endSession(); });
}

void PreviewTelemetryClient::recordProcessedFrame(const FilterSettings& filter,
                                                  const std::optional<std::string>& cameraID,
                                                  PreviewTelemetryOutput outputKind,
                                                  std::optional<float> perspectiveStrength) {
    // Captures the arguments by value, because the task runs after the caller has returned.
    queue_->async([=, this] {
        const json settings = previewSettingsFields(filter, perspectiveStrength);
        const std::string key = previewStateKey(outputKind, settings);
        // The confirmation receives the state key and a builder that takes the new state's
        // identifier and, if there is one, the previous one. An empty result means nothing is sent
        // for this frame.
        const auto event = confirmation_.record(
            key,
            [&](const std::string& stateID, const std::optional<std::string>& previousStateID) {
                json event = baseEventFields(settings, cameraID);
                event["state_id"] = stateID;
                if (previousStateID) {
                    event["previous_state_id"] = *previousStateID;
                }
                const auto shared = sharedTelemetryOutput(outputKind);
                event["state"] = pallavorn::stateText(shared);
                event["reason"] = pallavorn::reasonText(shared);
                event["confirmed_after_frames"] = telemetry::StateConfirmation::confirmedAfterFrames;
                return event;
            },
            foundation::formatISO8601(store_.now()));
        // Policy stored earlier by applyPolicy may drop the event before any send is tried.
        if (event && !telemetry::shouldDropByPolicy(store_, *event)) {
            send(*event);
        }
    });
}

void PreviewTelemetryClient::recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                                              std::optional<float> perspectiveStrength) {
    queue_->async([=, this] {
        const std::string stateID = foundation::makeUUIDString();
        json event = baseEventFields(previewSettingsFields(filter, perspectiveStrength), cameraID);
        event["state_id"] = stateID;
        // Links to the last state the confirmation emitted, so the off event follows the frame
        // states in one chain.
        if (const auto& previous = confirmation_.lastEmittedStateID()) {
            event["previous_state_id"] = *previous;
        }
        event["state"] = "preview_off";
        event["reason"] = "none";
        event["confirmed_after_frames"] = 0;
        // The fields that the confirmation fills for frame states are set here by hand, with zero
        // frames, because this event does not go through the confirmation.
        event["confirmed_frame_count"] = 0;
        event["event_id"] = foundation::makeUUIDString();
        event["event_time"] = foundation::formatISO8601(store_.now());
        // Switching off is never confirmed over frames; every call is an event of its own.
        event["state_index"] = confirmation_.markEmitted("preview_off", stateID);
        if (!telemetry::shouldDropByPolicy(store_, event)) {
            send(event);
        }
    });
}

// Takes the settings fields by value and adds the keys common to both event kinds: names,
// versions, identifiers, runtime, camera, and the fixed preview size and rate. user_id appears
// only when the store has a user.
json PreviewTelemetryClient::baseEventFields(json fields, const std::optional<std::string>& cameraID) const {
    fields["event_name"] = telemetry::eventName;
    fields["schema_version"] = 1;
    fields["protocol_version"] = 1;
    if (const auto user = store_.userID()) {
        fields["user_id"] = *user;
    }
    fields["install_id"] = store_.installID();
    fields["surface"] = "preview";
    fields["session_id"] = confirmation_.sessionID();
    configuration_.runtime.addTo(fields);
    telemetry::addCameraFields(fields, cameraID);
    fields["output_width"] = previewTelemetryWidth;
    fields["output_height"] = previewTelemetryHeight;
    fields["requested_fps"] = previewTelemetryFPS;
    return fields;
}

void PreviewTelemetryClient::send(const json& event) {
    // An event that cannot go now is lost: the preview keeps no queue.
    if (telemetry::uploadDelayedByPolicy(store_, telemetry::files::previewPolicyUpload)) {
        return;
    }
    const auto token = store_.telemetryToken();
    // Without a token, only a local endpoint is posted to, and then without an Authorization
    // header.
    if (!token && !telemetry::isLocalTelemetryEndpoint(endpoint_)) {
        return;
    }
    telemetry::markPolicyUploadAttempt(store_, telemetry::files::previewPolicyUpload);
    net::URLRequest request(endpoint_);
    request.httpMethod = "POST";
    request.timeoutInterval = net::Seconds(60);
    request.setValue("application/json", "Content-Type");
    if (token) {
        request.setValue("Bearer " + *token, "Authorization");
    }
    request.httpBody = json{{"events", json::array({event})}}.dump();
    // The counter changes only on the queue: here, and in the completion, which the session
    // delivers on the same queue.
    ++requestsInFlight_;
    session_->dataTask(std::move(request), *queue_, [this](const net::DataTaskResult& result) {
        --requestsInFlight_;
        // A reply of any status carries policy to apply. A failure with no response changes
        // nothing but the counter.
        if (result.response) {
            telemetry::applyPolicy(store_, result.data);
            const int status = result.response->statusCode;
            if (status == 401 || status == 403) {
                emit glimsoraTelemetryCredentialRejected();
            }
        }
    })->resume();
}

bool PreviewTelemetryClient::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool sending = false;
        // Reading on the queue first waits for the tasks queued so far, so a record that was just
        // made has by now either started its request or been dropped.
        queue_->sync([&] { sending = requestsInFlight_ > 0; });
        if (!sending) {
            return true;
        }
        // Checked after the idle test, so even a zero timeout returns true when nothing is in
        // flight; otherwise the loop polls every 5 ms.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace glimsora
