// Fuzz driver: the camera daemon's "activity.json" read as the app reads it once a second.

#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path container;
std::filesystem::path activityFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/glimsora-fuzz-activity-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    container = pattern;
    std::atexit([] { std::filesystem::remove_all(container); });
    setenv("GLIMSORA_CONTAINER", container.c_str(), 1);
    activityFile = glimsora::SettingsStore().configDirectory(glimsora::SettingsStore::currentFolderName) /
                   glimsora::VcamActivityReader::fileName;
    std::filesystem::create_directories(activityFile.parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(activityFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                         static_cast<std::streamsize>(size));
    glimsora::VcamActivityReader::Environment environment;
    environment.now = [] { return *foundation::parseISO8601("2026-03-01T09:30:05Z"); };
    environment.runningApplicationName = [](std::int64_t) { return std::optional<std::string>("Some App"); };
    const glimsora::VcamActivityReader reader(glimsora::SettingsStore(), 3.0, environment);
    const glimsora::VcamActivity activity = reader.read(); // never throws: damage reads as idle
    activity.consumerSummary();
    activity.feedIssueSummary();
    return 0;
}
