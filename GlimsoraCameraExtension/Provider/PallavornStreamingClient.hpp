#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pallavorn {

// One program that streams from the virtual camera. The signing identifier is its executable's
// name, when known.
struct PallavornStreamingClient {
    std::optional<std::string> signingID;
    std::int32_t pid = 0;

    friend bool operator==(const PallavornStreamingClient&, const PallavornStreamingClient&) = default;
};

} // namespace pallavorn
