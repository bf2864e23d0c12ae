#pragma once

#include "Platform/Foundation/URL.hpp"

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimsora {

// A version as dotted whole numbers ("1.4.2"); missing trailing parts count as 0, so "1.4"
// equals "1.4.0".
class UpdateVersion {
public:
    // Nothing unless the text is one or more groups of digits separated by single dots.
    static std::optional<UpdateVersion> parse(std::string_view text);

    std::strong_ordering operator<=>(const UpdateVersion& other) const;
    bool operator==(const UpdateVersion& other) const { return (*this <=> other) == 0; }

private:
    std::vector<unsigned long long> parts_;
};

// The newest release as the update feed describes it. The feed is a JSON object:
// {"version": "1.4.2", "downloadPage": "https://...", "notes": "What changed"} ("notes" optional).
struct UpdateFeedEntry {
    std::string version;
    // Where the user downloads the release: https, or http on this machine (a local back end).
    foundation::URL downloadPage;
    std::string notes;

    friend bool operator==(const UpdateFeedEntry&, const UpdateFeedEntry&) = default;
};

// Throws UpdaterError (feedInvalid) when the body is not such an object, the version is not a
// dotted version or the download page is not a web page that may be opened.
UpdateFeedEntry parseUpdateFeed(std::string_view body);

} // namespace glimsora
