/*
 * Turns the client identifiers that the daemon reports into names for the user. knownClientName
 * looks an identifier up exactly in a fixed table, then by a table entry followed by '.', and
 * gives nothing when neither matches. cleanedSigningIDLeaf is the fallback name: it keeps the last
 * dotted piece after dropping trailing helper-like pieces. The two functions share only the notion
 * of dotted pieces, not any state.
 */
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <sstream>
#include <unordered_map>

namespace glimsora {

namespace {

// Client identifiers to application names. The dotted identifiers are what macOS builds of
// these applications sign with; the plain names are the executables of their Linux builds, which
// the daemon reports in their place.
const std::unordered_map<std::string, std::string>& knownSigningIDNames() {
    // A function-local static, built once on the first call and then shared by reference. Keys
    // compare case-sensitively, which is why a name can appear both lowercase and capitalised.
    static const std::unordered_map<std::string, std::string> table{
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Microsoft Teams"},
        {"com.microsoft.teams", "Microsoft Teams"},
        {"com.apple.PhotoBooth", "Photo Booth"},
        {"com.apple.FaceTime", "FaceTime"},
        {"com.apple.QuickTimePlayerX", "QuickTime Player"},
        {"com.google.Chrome", "Google Chrome"},
        {"com.apple.Safari", "Safari"},
        {"org.mozilla.firefox", "Firefox"},
        {"com.microsoft.edgemac", "Microsoft Edge"},
        {"com.hnc.Discord", "Discord"},
        {"com.tinyspeck.slackmacgap", "Slack"},
        {"com.obsproject.obs-studio", "OBS Studio"},
        {"com.brave.Browser", "Brave"},
        {"net.whatsapp.WhatsApp", "WhatsApp"},
        {"com.skype.skype", "Skype"},
        {"com.cisco.webexmeetingsapp", "Webex"},
        {"org.whispersystems.signal-desktop", "Signal"},
        {"com.loom.desktop", "Loom"},
        {"zoom", "Zoom"},
        {"teams-for-linux", "Microsoft Teams"},
        {"chrome", "Google Chrome"},
        {"google-chrome", "Google Chrome"},
        {"chromium", "Chromium"},
        {"firefox", "Firefox"},
        {"firefox-esr", "Firefox"},
        {"obs", "OBS Studio"},
        {"discord", "Discord"},
        {"Discord", "Discord"},
        {"slack", "Slack"},
    };
    return table;
}

// Case-insensitive. A piece counts when it equals one of the listed words or merely begins with
// "helper", so "HelperEH" matches but "renderers" does not.
bool isHelperPiece(const std::string& piece) {
    const std::string lower = foundation::asciiLowercased(piece);
    for (const char* helper : {"helper", "webhelper", "agent", "renderer", "gpu", "plugin"}) {
        if (lower == helper) return true;
    }
    // rfind starting at position 0 can only find a match at the start, so this is a prefix test.
    return lower.rfind("helper", 0) == 0;
}

} // namespace

// Exact match first. Otherwise an entry "a.b" also names "a.b.Helper", but not "a.bc", because the
// character after the entry must be '.'.
std::optional<std::string> knownClientName(const std::string& signingID) {
    const auto& table = knownSigningIDNames();
    if (const auto exact = table.find(signingID); exact != table.end()) {
        return exact->second;
    }
    // No identifier followed by "." begins another, so at most one entry matches.
    for (const auto& [identifier, name] : table) {
        // The size check keeps the index of that '.' inside signingID.
        if (signingID.size() > identifier.size() && signingID.compare(0, identifier.size(), identifier) == 0 &&
            signingID[identifier.size()] == '.') {
            return name;
        }
    }
    return std::nullopt;
}

// Empty pieces are dropped, so "a..b." splits into "a" and "b". Trailing helper pieces are popped
// while more than one piece remains, so "x.App.helper.GPU" gives "App" and "helper" alone stays
// "helper".
std::string cleanedSigningIDLeaf(const std::string& signingID) {
    std::vector<std::string> pieces;
    std::istringstream stream(signingID);
    std::string piece;
    while (std::getline(stream, piece, '.')) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    while (pieces.size() > 1 && isHelperPiece(pieces.back())) {
        pieces.pop_back();
    }
    // An empty identifier, or one of dots only, leaves no pieces and comes back unchanged.
    return pieces.empty() ? signingID : pieces.back();
}

} // namespace glimsora
