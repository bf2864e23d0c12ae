// Fuzz driver: the back end's answers, as the app's cloud client and the telemetry uploader read
// them. A server on 127.0.0.1 answers with the input; the clients make their real requests.
//
// Input: byte 0 the route (refresh, custom-token sign-in, telemetry token, settings pull, settings
// push, telemetry batch), byte 1 the HTTP status, byte 2 set to odd sends the body's first line
// as "Retry-After" too; the rest is the answer's body. Runs in the test keyring (sign-in stores
// the session there).

#include "Glimsora/Account/CloudSyncService.hpp"
#include "PallavornCore/Telemetry/TelemetryBackoff.hpp"
#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"
#include "PallavornCore/Telemetry/TelemetryUploader.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"
#include "tools/LocalBackend/HTTPServer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace telemetry = pallavorn::telemetry;

const foundation::Date fixedNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(9);

std::mutex answerMutex;
localbackend::HTTPAnswer currentAnswer;

localbackend::HTTPServer& server() {
    static localbackend::HTTPServer* const instance = [] {
        auto* started = new localbackend::HTTPServer([](const localbackend::HTTPRequest&) {
            std::lock_guard lock(answerMutex);
            return currentAnswer;
        });
        started->start();
        return started;
    }();
    return *instance;
}

void answerWith(int status, std::string body, std::optional<std::string> retryAfter = std::nullopt) {
    std::lock_guard lock(answerMutex);
    currentAnswer = localbackend::HTTPAnswer{};
    currentAnswer.status = status;
    currentAnswer.headers.set("Content-Type", "application/json");
    if (retryAfter) {
        currentAnswer.headers.set("Retry-After", *retryAfter);
    }
    currentAnswer.body = std::move(body);
}

std::string baseURL() { return "http://127.0.0.1:" + std::to_string(server().port()); }

std::unique_ptr<glimsora::CloudSyncService> makeService() {
    glimsora::CloudSyncEnvironment environment;
    environment.endpoints = glimsora::CloudEndpoints::localBackend(
        pallavorn::LocalBackendConfig{*foundation::URL::parse(baseURL()), std::nullopt});
    environment.defaults = foundation::UserDefaults(fuzzing::scratchFolder() / "user-defaults.json");
    environment.now = [] { return fixedNow; };
    environment.openURL = [](const foundation::URL&) {};
    return std::make_unique<glimsora::CloudSyncService>(std::move(environment));
}

// A client signed in once with a session that never runs out (the clock stands still), for the
// routes that need one, and its session's generation.
struct SignedInClient {
    glimsora::CloudSyncService& service;
    glimsora::SessionGeneration generation;
};

const SignedInClient& signedInClient() {
    static const SignedInClient client = [] {
        auto* made = makeService().release();
        answerWith(200, R"({"idToken": "id-token", "refreshToken": "refresh-token", "localId": "user-1",)"
                        R"( "expiresIn": "3600"})");
        const auto signedIn = made->completeSignIn("custom-token", made->startLogin(glimsora::AuthProvider::google));
        return SignedInClient{*made, signedIn.generation};
    }();
    return client;
}

const telemetry::TelemetryStore& telemetryStore() {
    static const telemetry::TelemetryStore store({std::make_shared<foundation::HeldContainer>(fuzzing::scratchFolder()), "Telemetry"}, [] { return fixedNow; },
                                                 foundation::Logger("com.durnvexel.glimsora.Fuzz", "telemetry"),
                                                 "Telemetry write failed");
    return store;
}

// One batch delivered and its answer handled, from a folder without back-off or policy.
void uploadBatch() {
    static foundation::SerialQueue queue("Glimsora.Fuzz.Telemetry");
    static telemetry::TelemetryUploader* const uploader = new telemetry::TelemetryUploader(
        telemetryStore(), queue, *foundation::URL::parse(baseURL() + "/api/telemetryBatch"),
        telemetry::telemetrySessionConfiguration(), [] { return 0.5; });
    for (const char* file : {telemetry::files::backendBackoff, telemetry::files::policy, telemetry::files::policyUpload,
                             telemetry::files::usageQueue}) {
        telemetryStore().remove(file);
    }
    queue.sync([] {
        uploader->appendEvent({{"event", "session_end"}});
        uploader->flushIfAllowed();
    });
    bool inFlight = true;
    while (inFlight) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        queue.sync([&inFlight] { inFlight = uploader->uploadInFlight(); });
    }
    // Whatever the answer said, a back-off stays within a day and a policy within a week.
    if (const auto until = telemetry::backendBackoffUntil(telemetryStore());
        until && (*until < fixedNow + std::chrono::seconds(1) || *until > fixedNow + std::chrono::hours(24))) {
        std::abort();
    }
    if (const auto policy = telemetryStore().readJSON(telemetry::files::policy)) {
        const auto expiry = telemetry::parseTelemetryDate(policy->at("expiresAt"));
        if (!expiry || *expiry > fixedNow + std::chrono::hours(7 * 24)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    foundation::Logger::setSink([](const foundation::LogRecord&) {});
    signedInClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    static constexpr int statuses[] = {200, 201, 204, 400, 401, 403, 404, 408, 429, 500, 503};
    const int status = statuses[data[1] % std::size(statuses)];
    std::string body(reinterpret_cast<const char*>(data + 3), size - 3);
    std::optional<std::string> retryAfter;
    if (data[2] % 2 == 1) {
        retryAfter = body.substr(0, body.find_first_of("\r\n"));
    }
    answerWith(status, std::move(body), std::move(retryAfter));
    try {
        switch (data[0] % 6) {
        case 0:
            makeService()->refreshSession("refresh-token");
            break;
        case 1: {
            const auto service = makeService();
            service->completeSignIn("custom-token", service->startLogin(glimsora::AuthProvider::google));
            break;
        }
        case 2:
            signedInClient().service.provisionTelemetryToken(signedInClient().generation, "install-1", "1.0");
            break;
        case 3:
            // A damaged document exists without settings; settings never come without a document,
            // nor a document without its update time.
            if (const auto result = signedInClient().service.pullCloudSettings(signedInClient().generation);
                (result.settings && !result.exists) || result.exists != result.version.updateTime.has_value()) {
                std::abort();
            }
            break;
        case 4:
            signedInClient().service.pushCloudSettings(glimsora::VcamControlSettings{}, {"filter.tone"},
                                                       glimsora::CloudDocumentVersion{"2026-12-14T09:00:00.000000Z"},
                                                       glimsora::CloudUploadMark{"c0", {1, "0"}}, signedInClient().generation);
            break;
        default:
            uploadBatch();
            break;
        }
    } catch (const glimsora::CloudSyncError&) {
        // The client's own error for an answer it cannot use.
    } catch (const net::NetError&) {
        // An answer that did not arrive whole.
    } catch (const nlohmann::json::parse_error&) {
        // A success answer that is not JSON.
    }
    return 0;
}
