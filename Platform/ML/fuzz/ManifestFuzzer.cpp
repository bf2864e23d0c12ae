// Fuzz driver: a package's Manifest.json read, described and written back.

#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/ModelManifest.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ml::ModelManifest manifest;
    try {
        manifest = ml::ModelManifest::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ml::MLModelError&) {
        return 0;
    }
    manifest.description();
    // What was accepted must read back as the same manifest.
    if (ml::ModelManifest::parse(manifest.serialize()).serialize() != manifest.serialize()) {
        std::abort();
    }
    return 0;
}
