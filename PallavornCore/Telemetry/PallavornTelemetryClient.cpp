/*
 * Reports each state of the published video as one telemetry event, running every operation on a
 * private serial queue so that the confirmation state, the store and the uploader are only touched
 * in call order on that queue. Each frame is reduced to a state key and passed to the
 * StateConfirmation member. An event is built only when a new key first appears, and it is
 * returned once the key has held long enough. After the store's policy check, the event goes to
 * the uploader, which is asked to flush. The closed_ flag is atomic because the public methods
 * read it on the caller's thread while queued tasks read it on the queue. close() or destruction
 * must come before the queue goes away.
 */
#include "PallavornCore/Telemetry/PallavornTelemetryClient.hpp"

#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"
#include "Platform/Foundation/SHA256.hpp"

#include <thread>

namespace pallavorn {

using nlohmann::json;

// Members are built in declaration order, so configuration_, queue_ and store_ already exist when
// the uploader receives references to them. The uploader keeps the store and queue by reference,
// so it must not outlive this client.
PallavornTelemetryClient::PallavornTelemetryClient(foundation::URL endpoint, Configuration configuration)
    : endpoint_(std::move(endpoint)),
      configuration_(std::move(configuration)),
      queue_(std::make_unique<foundation::SerialQueue>("Pallavorn.CameraExtension.Telemetry")),
      store_(configuration_.folder, configuration_.now,
             foundation::Logger("com.durnvexel.glimsora.Extension", "default"),
             "Failed to write Glimsora telemetry state: "),
      uploader_(std::make_unique<telemetry::TelemetryUploader>(store_, *queue_, endpoint_, configuration_.session,
                                                               configuration_.jitter)) {}

PallavornTelemetryClient::~PallavornTelemetryClient() {
    // Stop the network first so that nothing new is posted, then let what was posted run while
    // every member still exists.
    queue_->sync([this] { uploader_->cancelUploads(); });
    // An empty sync returns only after every task queued before it has run, so no queued lambda
    // can touch a member after the destructor returns.
    queue_->sync([] {});
}

void PallavornTelemetryClient::close() {
    // The flag is set before the sync, so tasks still waiting in the queue return at their own
    // closed_ check rather than doing work. The sync returns after the task running now and the
    // cancellation have finished.
    closed_ = true;
    queue_->sync([this] { uploader_->cancelUploads(); });
}

void PallavornTelemetryClient::startSession() {
    // The outer check stops queuing after close(). The check inside the task skips tasks that were
    // queued before close() but run after it.
    if (closed_) return;
    queue_->async([this] {
        if (closed_) return;
        confirmation_.startSession();
        uploader_->flushIfAllowed();
    });
}

void PallavornTelemetryClient::endSession() {
    if (closed_) return;
    queue_->async([this] { confirmation_.endSession(); });
}

void PallavornTelemetryClient::recordPublishedFrame(const telemetry::TelemetryFilterValues& filter, int outputWidth,
                                                    int outputHeight, double framesPerSecond,
                                                    std::optional<std::string> cameraID,
                                                    PallavornTelemetryOutput outputKind) {
    if (closed_) return;
    // `=` copies `filter` and the scalars into the task, and cameraID is moved in, so the caller's
    // arguments need not outlive the call.
    queue_->async([=, this, cameraID = std::move(cameraID)] {
        if (closed_) return;
        const json settings = telemetry::settingsFields(filter);
        const ConsumerFields consumer = consumerFields();
        const std::string key = keyToken(outputKind) + "|" + telemetry::settingsStateKey(settings) + "|" +
                                telemetry::outputSizeText(outputWidth, outputHeight, framesPerSecond) + "|" +
                                consumer.name;
        // record() calls this lambda synchronously, and only on the first frame of a new key, so
        // the by-reference captures are still alive. The event's fields, including the camera and
        // consumer, describe that first frame.
        const auto event = confirmation_.record(
            key,
            [&](const std::string& stateID, const std::optional<std::string>& previousStateID) {
                return prepareEvent(settings, consumer, outputWidth, outputHeight, framesPerSecond, cameraID,
                                    outputKind, stateID, previousStateID);
            },
            foundation::formatISO8601(store_.now()));
        // Nothing is returned until the state is confirmed. An event the policy rejects is not
        // passed to the uploader.
        if (!event || telemetry::shouldDropByPolicy(store_, *event)) return;
        uploader_->appendEvent(*event);
        uploader_->flushIfAllowed();
    });
}

// Each sync waits behind all earlier queued work, then reads the upload flag on the queue. The
// loop polls every 5 ms, and a zero timeout still makes one check.
bool PallavornTelemetryClient::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool uploading = false;
        queue_->sync([&] { uploading = uploader_->uploadInFlight(); });
        if (!uploading) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

PallavornTelemetryClient::ConsumerFields PallavornTelemetryClient::consumerFields() const {
    // Without a streamingClients callback, no consumer is known and the name falls back to
    // "vcam_unknown".
    const auto clients = configuration_.streamingClients ? configuration_.streamingClients()
                                                         : std::vector<TelemetryStreamingClient>();
    std::optional<std::string> signing, bundle, label;
    if (!clients.empty()) {
        // Only the first client is reported, and its process ID is resolved to an application only
        // when a runningApplication callback is set.
        signing = telemetry::usefulIdentifier(clients.front().signingIdentifier);
        const auto application = configuration_.runningApplication
                                     ? configuration_.runningApplication(clients.front().processIdentifier)
                                     : std::nullopt;
        if (application) {
            bundle = telemetry::usefulIdentifier(application->bundleIdentifier);
            label = telemetry::usefulIdentifier(application->localizedName);
        }
    }
    // The name is matched over bundle ID, app name and signing identifier, in that order.
    // "consumer_raw" is the bundle ID, else the signing identifier. For example, with no
    // application found and a signing identifier of "zoom", name and raw are both "zoom".
    ConsumerFields fields{telemetry::normalizedConsumer({bundle, label, signing}), bundle ? bundle : signing, {}};
    // bundleHash is the SHA-256 hex of whichever raw identifier was chosen, and it is absent when
    // there is none.
    if (fields.raw) fields.bundleHash = foundation::sha256Hex(*fields.raw);
    return fields;
}

json PallavornTelemetryClient::prepareEvent(const json& settings, const ConsumerFields& consumer, int outputWidth,
                                            int outputHeight, double framesPerSecond,
                                            const std::optional<std::string>& cameraID,
                                            PallavornTelemetryOutput outputKind, const std::string& stateID,
                                            const std::optional<std::string>& previousStateID) const {
    // Starts from the settings fields, so the event carries all of them. session_id and user_id
    // are read now, when the state first appears, not when it is confirmed.
    json event = settings;
    event["event_name"] = telemetry::eventName;
    event["schema_version"] = 1;
    event["protocol_version"] = 1;
    event["install_id"] = store_.installID();
    if (const auto user = store_.userID()) event["user_id"] = *user;
    event["surface"] = "vcam";
    event["session_id"] = confirmation_.sessionID();
    event["state_id"] = stateID;
    // previous_state_id is the last confirmed state of this session, and it is omitted for the
    // first.
    if (previousStateID) event["previous_state_id"] = *previousStateID;
    configuration_.runtime.addTo(event);
    event["consumer_app"] = consumer.name;
    if (consumer.raw) event["consumer_raw"] = *consumer.raw;
    if (consumer.bundleHash) event["consumer_bundle_hash"] = *consumer.bundleHash;
    telemetry::addCameraFields(event, cameraID);
    event["output_width"] = outputWidth;
    event["output_height"] = outputHeight;
    event["requested_fps"] = framesPerSecond;
    event["state"] = stateText(outputKind);
    event["reason"] = reasonText(outputKind);
    event["confirmed_after_frames"] = telemetry::StateConfirmation::confirmedAfterFrames;
    return event;
}

} // namespace pallavorn
