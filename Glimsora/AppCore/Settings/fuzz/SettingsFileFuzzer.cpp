// Fuzz driver: "config.json" read by the settings store, then written out as the store would.

#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <system_error>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("GLIMSORA_CONTAINER", fuzzing::scratchFolder().c_str(), 1);
    std::filesystem::create_directories(glimsora::SettingsStore().configDirectory(glimsora::SettingsStore::currentFolderName));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const glimsora::SettingsStore store;
    fuzzing::writeInput(store.configDirectory(glimsora::SettingsStore::currentFolderName) /
                            glimsora::SettingsStore::fileName,
                        data, size);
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
