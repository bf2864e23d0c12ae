/*
 * Reads the update feed's JSON body into a version, a download page and optional notes. Anything
 * malformed is rejected with a feedInvalid UpdaterError. Versions are compared part by part as
 * whole numbers.
 */
#include "Glimsora/Updates/UpdateFeed.hpp"

#include "Glimsora/Updates/UpdaterError.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Net/URLSession.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace glimsora {

namespace {

[[noreturn]] void invalid(const std::string& reason) {
    throw UpdaterError(UpdaterError::Code::feedInvalid, "The update information is damaged: " + reason);
}

// An absent optional member gives empty text; a present member that is not a string fails even
// when optional.
std::string stringMember(const nlohmann::json& object, const char* key, bool required) {
    const auto member = object.find(key);
    if (member == object.end() && !required) return {};
    if (member == object.end() || !member->is_string()) invalid(std::string("no \"") + key + "\" text.");
    return member->get<std::string>();
}

// The page is handed to the desktop's opener, so only web pages may pass: never a file, a
// program or another scheme's handler.
bool isOpenableWebPage(const foundation::URL& url) {
    // The scheme is compared lowercased, so HTTPS passes; plain http needs a loopback host.
    const auto scheme = url.scheme() ? foundation::asciiLowercased(*url.scheme()) : "";
    if (!url.host() || url.host()->empty()) return false;
    return scheme == "https" || (scheme == "http" && net::isLoopbackHost(*url.host()));
}

} // namespace

std::optional<UpdateVersion> UpdateVersion::parse(std::string_view text) {
    UpdateVersion version;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // An empty part fails, so "1..2", "1.4." and "" are rejected. A sign, letters or a value
        // too large for unsigned long long make from_chars fail or stop short.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        version.parts_.push_back(value);
        if (dot == std::string_view::npos) return version;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering UpdateVersion::operator<=>(const UpdateVersion& other) const {
    // The shorter version is padded with zeros: 1.4 against 1.4.1 compares 0 with 1 and is less.
    const std::size_t count = std::max(parts_.size(), other.parts_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto mine = i < parts_.size() ? parts_[i] : 0;
        const auto theirs = i < other.parts_.size() ? other.parts_[i] : 0;
        if (mine != theirs) return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}

UpdateFeedEntry parseUpdateFeed(std::string_view body) {
    // Malformed JSON yields a discarded value instead of an exception, and the object check below
    // rejects it.
    const auto feed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!feed.is_object()) invalid("not a JSON object.");
    std::string version = stringMember(feed, "version", true);
    if (!UpdateVersion::parse(version)) invalid("\"" + version + "\" is not a version.");
    const auto page = foundation::URL::parse(stringMember(feed, "downloadPage", true));
    if (!page || !isOpenableWebPage(*page)) invalid("the download page is not a web address.");
    return UpdateFeedEntry{std::move(version), *page, stringMember(feed, "notes", false)};
}

} // namespace glimsora
