#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace vcam {

// A program connected to the provider: one socket connection, or one reader of the loopback
// device.
struct StreamingClient {
    // A random upper-case UUID, one per connection or reader.
    std::string clientID;
    pid_t pid = 0;
    // The client's executable name, when it is known.
    std::optional<std::string> signingID;

    friend bool operator==(const StreamingClient&, const StreamingClient&) = default;
};

} // namespace vcam
