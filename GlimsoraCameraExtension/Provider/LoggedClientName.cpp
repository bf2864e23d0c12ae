/*
 * Turns a client's optional signing ID into a bounded log name, and builds "pid N (name)"
 * descriptions from it.
 */
#include "GlimsoraCameraExtension/Provider/LoggedClientName.hpp"

#include "Platform/Foundation/UTF8Text.hpp"

namespace pallavorn {

namespace {

constexpr std::size_t loggedNameCharacters = 64;

} // namespace

std::string loggedClientName(const std::optional<std::string>& signingID) {
    if (!signingID) {
        return "<nil>";
    }
    const std::string_view kept = foundation::prefixEscapingWithin(*signingID, loggedNameCharacters);
    // When the kept prefix is the whole ID, nothing was cut and the ID is returned unchanged.
    // Otherwise an ellipsis marks the cut.
    return kept.size() == signingID->size() ? *signingID : std::string(kept) + "\u2026";
}

std::string describedClient(const vcam::StreamingClient& client) {
    return "pid " + std::to_string(client.pid) + " (" + loggedClientName(client.signingID) + ")";
}

} // namespace pallavorn
