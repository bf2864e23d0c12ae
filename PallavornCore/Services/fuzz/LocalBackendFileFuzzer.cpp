// Fuzz driver: "local-backend.json" read as both programs read it at start-up.

#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::writeInput(fuzzing::scratchFolder() / pallavorn::LocalBackendConfig::fileName, data, size);
    const auto config = pallavorn::LocalBackendConfig::load(fuzzing::scratchFolder());
    if (!config) {
        return 0;
    }
    // What the file can point at is plain http on this machine, whatever it held.
    for (const foundation::URL& url : {config->telemetryTokenURL(), config->telemetryBatchURL(), config->authLoginURL(),
                                       config->servicesBaseURL()}) {
        const std::string host = url.host() ? foundation::asciiLowercased(*url.host()) : "";
        if (!url.scheme() || foundation::asciiLowercased(*url.scheme()) != "http" ||
            (host != "localhost" && host != "127.0.0.1" && host != "::1")) {
            std::abort();
        }
    }
    return 0;
}
