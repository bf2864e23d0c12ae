// Fuzz driver: the camera daemon's "activity.json" read as the app reads it once a second.

#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Sets GLIMSORA_CONTAINER to a scratch folder and creates the current settings folder once, so
    // each input only has to write the file.
    setenv("GLIMSORA_CONTAINER", fuzzing::scratchFolder().c_str(), 1);
    std::filesystem::create_directories(glimsora::SettingsStore().configDirectory(glimsora::SettingsStore::currentFolderName));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const glimsora::SettingsStore store;
    fuzzing::writeInput(store.configDirectory(glimsora::SettingsStore::currentFolderName) /
                            glimsora::VcamActivityReader::fileName,
                        data, size);
    glimsora::VcamActivityReader::Environment environment;
    // A fixed clock makes staleness depend only on the input, and a fixed name avoids asking about
    // real processes.
    environment.now = [] { return *foundation::parseISO8601("2026-03-01T09:30:05Z"); };
    environment.runningApplicationName = [](std::int64_t) { return std::optional<std::string>("Some App"); };
    const glimsora::VcamActivityReader reader(store, 3.0, environment);
    const glimsora::VcamActivity activity = reader.read(); // never throws: damage reads as idle
    // Both summaries run on the result so that their reads of clients and streamStatus are
    // exercised too; what they return is discarded.
    activity.consumerSummary();
    activity.feedIssueSummary();
    return 0;
}
