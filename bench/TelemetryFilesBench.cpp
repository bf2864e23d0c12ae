// The daemon's telemetry client beside a large telemetry-policy.json, as a program of the user's
// could leave it: a policy in force whose rules match no event, padded to the size asked for. The
// client confirms a number of states, each of which looks at the policy. Prints the time taken,
// the process's peak resident memory and what it still holds at the end.
// Usage: TelemetryFilesBench [policy megabytes, default 60] [states, default 10]
#include "PallavornCore/Telemetry/PallavornTelemetryClient.hpp"
#include "Platform/Foundation/ISO8601.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A policy that keeps every event, with drop rules for consumers that never stream; written piece
// by piece, so that the harness itself holds little of it.
void writePaddedPolicy(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    FILE* out = std::fopen(file.c_str(), "w");
    const std::string expiry = foundation::formatISO8601(std::chrono::system_clock::now() + 24h);
    std::size_t written = static_cast<std::size_t>(std::fprintf(out, R"({"expiresAt":"%s","rules":[)", expiry.c_str()));
    for (int rule = 0; written < bytes; ++rule) {
        const int length = std::fprintf(out, R"(%s{"action":"drop","where":{"consumer_app":"absent-%d"}})",
                                        rule == 0 ? "" : ",", rule);
        written += static_cast<std::size_t>(length);
    }
    std::fputs("]}", out);
    std::fclose(out);
}

double residentMegabytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 60;
    const int states = argc > 2 ? std::atoi(argv[2]) : 10;
    char pattern[] = "/tmp/glimsora-telemetry-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path directory = root / "Telemetry";
    writePaddedPolicy(directory / "telemetry-policy.json", static_cast<std::size_t>(megabytes * 1e6));
    std::printf("policy %.1f MB, %d states; resident before: %.0f MB\n",
                static_cast<double>(fs::file_size(directory / "telemetry-policy.json")) / 1e6, states,
                residentMegabytes());

    const auto start = std::chrono::steady_clock::now();
    {
        pallavorn::PallavornTelemetryClient::Configuration configuration;
        configuration.folder = {std::make_shared<foundation::HeldContainer>(root), "Telemetry"};
        configuration.runningApplication = [](std::int64_t) { return std::nullopt; };
        // Nothing listens there: the first upload fails and backs off.
        pallavorn::PallavornTelemetryClient client(*foundation::URL::parse("http://127.0.0.1:9/api/telemetryBatch"),
                                                   std::move(configuration));
        const pallavorn::telemetry::TelemetryFilterValues filter{true, 0.75f, 0.25f, 0.65f, 0.45f,
                                                                 0.22f, 0.25f, 0.0f,  0};
        for (int state = 0; state < states; ++state) {
            const auto output = state % 2 == 0 ? pallavorn::PallavornTelemetryOutput::retouched
                                                : pallavorn::PallavornTelemetryOutput::statusCard;
            for (int frame = 0; frame < 15; ++frame) {
                client.recordPublishedFrame(filter, 1280, 720, 30, std::nullopt, output);
            }
        }
        client.waitUntilIdle(600s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.2f s (%.0f ms a state); peak resident %.0f MB; kept while the client lives %.0f MB\n", seconds,
                    seconds * 1000 / states, peakMegabytes(), residentMegabytes());
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
