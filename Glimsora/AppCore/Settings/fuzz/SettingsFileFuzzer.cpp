// Fuzz driver: "config.json" read by the settings store, then written out as the store would.

#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {

std::filesystem::path container;
std::filesystem::path settingsFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/glimsora-fuzz-settings-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    container = pattern;
    std::atexit([] { std::filesystem::remove_all(container); });
    setenv("GLIMSORA_CONTAINER", container.c_str(), 1);
    settingsFile = glimsora::SettingsStore().configDirectory(glimsora::SettingsStore::currentFolderName) /
                   glimsora::SettingsStore::fileName;
    std::filesystem::create_directories(settingsFile.parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(settingsFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                         static_cast<std::streamsize>(size));
    const glimsora::SettingsStore store;
    glimsora::SettingsReadResult result;
    try {
        result = store.read();
    } catch (const glimsora::DecodingError&) {
        return 0; // the store's own error for a damaged file
    } catch (const std::system_error&) {
        return 0;
    }
    // Whatever the file held, the sanitised record can be written as a JSON object.
    if (!nlohmann::json::parse(glimsora::SettingsStore::encode(result.settings)).is_object()) {
        std::abort();
    }
    return 0;
}
