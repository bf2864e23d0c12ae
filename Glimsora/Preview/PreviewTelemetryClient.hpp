#pragma once

#include "Glimsora/Preview/PreviewTelemetryRecording.hpp"
#include "PallavornCore/Telemetry/RuntimeInfo.hpp"
#include "PallavornCore/Telemetry/StateConfirmation.hpp"
#include "PallavornCore/Telemetry/TelemetryStore.hpp"
#include "PallavornCore/Telemetry/TelemetryUploader.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Net/URLSession.hpp"

#include <QObject>

#include <chrono>
#include <memory>

namespace glimsora {

// The live preview's usage telemetry: each state of the processed preview (how frames are made
// and how strong the effects are) is reported once it has held for 15 frames, and the preview
// being switched off is reported at once. Every event goes out on its own in one request and is
// lost when it cannot be sent; nothing is queued. It shares the telemetry folder, the install
// identifier and the server's policy with the camera daemon, but paces its requests with a file
// of its own. The public operations copy their arguments and return at once; the work runs in
// call order on the client's own queue.
class PreviewTelemetryClient final : public QObject, public PreviewTelemetryRecording {
    Q_OBJECT

public:
    struct Configuration {
        pallavorn::telemetry::TelemetryFolder folder = pallavorn::telemetry::telemetryFolder();
        pallavorn::telemetry::Now now = pallavorn::telemetry::systemNow();
        net::URLSessionConfiguration session = pallavorn::telemetry::telemetrySessionConfiguration();
        pallavorn::telemetry::RuntimeInfo runtime = pallavorn::telemetry::RuntimeInfo::current("linux-app-preview");
    };

    // The application's client, sending to the back end's telemetry function; made on first use
    // and kept for the life of the process.
    static std::shared_ptr<PreviewTelemetryClient> shared();

    PreviewTelemetryClient(foundation::URL endpoint, Configuration configuration);
    ~PreviewTelemetryClient() override;

    void startSession() override;
    void endSession() override;
    void recordProcessedFrame(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                              PreviewTelemetryOutput outputKind, std::optional<float> perspectiveStrength) override;
    void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                          std::optional<float> perspectiveStrength) override;

    // Returns once the work queued so far has run and no request is in flight (false when
    // `timeout` passed first). For tests.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

signals:
    // The back end refused the telemetry token (HTTP 401 or 403), once per refused request. It is
    // emitted on the client's queue; receivers in other threads get it queued.
    void glimsoraTelemetryCredentialRejected();

private:
    nlohmann::json baseEventFields(nlohmann::json fields, const std::optional<std::string>& cameraID) const;
    void send(const nlohmann::json& event);

    foundation::URL endpoint_;
    Configuration configuration_;
    std::unique_ptr<foundation::SerialQueue> queue_;
    pallavorn::telemetry::TelemetryStore store_;
    pallavorn::telemetry::StateConfirmation confirmation_;
    std::unique_ptr<net::URLSession> session_;
    int requestsInFlight_ = 0;
};

} // namespace glimsora
