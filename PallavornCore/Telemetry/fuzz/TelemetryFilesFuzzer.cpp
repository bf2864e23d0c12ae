// Fuzz driver: the files of the shared telemetry folder, read as both telemetry clients read them
// before an upload. The input goes into every file of the folder, so one input that is valid for
// one file is damaged input for the others.

#include "PallavornCore/Telemetry/TelemetryBackoff.hpp"
#include "PallavornCore/Telemetry/TelemetryEventQueue.hpp"
#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"
#include "PallavornCore/Telemetry/TelemetryStore.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

namespace telemetry = pallavorn::telemetry;

const telemetry::TelemetryStore& store() {
    static const telemetry::TelemetryStore store(
        {std::make_shared<foundation::HeldContainer>(fuzzing::scratchFolder()), ""}, [] { return *foundation::parseISO8601("2026-03-01T09:30:05Z"); },
        foundation::Logger("com.durnvexel.glimsora.Fuzz", "telemetry"), "Telemetry write failed");
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace files = telemetry::files;
    for (const char* name : {files::usageQueue, files::backendBackoff, files::policy, files::policyUpload,
                             files::previewPolicyUpload, files::token, files::installID, files::userID}) {
        fuzzing::writeInput(store().folder().path() / name, data, size);
    }
    const telemetry::TelemetryEventQueue queue(store());
    for (const nlohmann::json& event : queue.events()) {
        if (!event.is_object()) {
            std::abort();
        }
        telemetry::shouldDropByPolicy(store(), event);
    }
    telemetry::shouldDropByPolicy(store(), {{"event", "session_end"}, {"camera", "fuzz"}});
    telemetry::uploadDelayedByPolicy(store(), files::policyUpload);
    telemetry::backendBackoffUntil(store());
    const double wait = telemetry::backoffSeconds(store(), std::nullopt, nullptr, [] { return 1.0; });
    if (!(wait >= 1 && wait <= 24 * 3600.0)) {
        std::abort();
    }
    if (const auto token = store().telemetryToken(); token && (token->size() < 32 || token->size() > 256)) {
        std::abort();
    }
    store().userID();
    store().installID();
    return 0;
}
