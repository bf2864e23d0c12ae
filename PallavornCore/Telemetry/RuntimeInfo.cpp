/*
 * Describes the program and the machine for every telemetry event. The OS text comes from
 * os-release key/value pairs plus the kernel release reported by uname. The architecture is fixed
 * when the program is compiled. current() fills a RuntimeInfo once, and addTo() copies its six
 * fields into an event.
 */
#include "PallavornCore/Telemetry/RuntimeInfo.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <map>
#include <sstream>
#include <sys/utsname.h>
#include <system_error>

namespace pallavorn::telemetry {

namespace {

// KEY=value lines with optional double or single quotes, as os-release writes them.
std::map<std::string, std::string> osReleaseValues(const std::filesystem::path& path) {
    // Only a std::system_error from reading is caught, and it gives an empty map. The caller then
    // reports just "Linux <release>".
    std::map<std::string, std::string> values;
    std::string text;
    try {
        text = foundation::readFile(path);
    } catch (const std::system_error&) {
        return values;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // Blank lines, comments and lines without '=' are skipped. The key is the raw text before
        // the first '=', untrimmed.
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        std::string value(foundation::trimmed(std::string_view(line).substr(equals + 1)));
        // Quotes are stripped only when the same kind opens and closes the value: "\"Fedora\""
        // becomes Fedora, but "\"Fedora'" is kept as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // When a key is repeated, the later line wins.
        values[line.substr(0, equals)] = value;
    }
    return values;
}

} // namespace

std::string operatingSystemVersion(const std::filesystem::path& osRelease) {
    const auto values = osReleaseValues(osRelease);
    std::string system;
    // An empty PRETTY_NAME falls back to NAME and VERSION. For example, NAME=Fedora and VERSION=39
    // give "Fedora 39; Linux <release>".
    if (const auto pretty = values.find("PRETTY_NAME"); pretty != values.end() && !pretty->second.empty()) {
        system = pretty->second;
    } else if (const auto name = values.find("NAME"); name != values.end()) {
        system = name->second;
        if (const auto version = values.find("VERSION"); version != values.end()) system += " " + version->second;
    }
    utsname kernel{};
    // If uname fails, the release is reported as "unknown".
    const std::string release = uname(&kernel) == 0 ? kernel.release : "unknown";
    return system.empty() ? "Linux " + release : system + "; Linux " + release;
}

RuntimeInfo RuntimeInfo::current(std::string runtimeVersion) {
    RuntimeInfo info;
    info.appVersion = GLIMSORA_VERSION;
    info.build = GLIMSORA_BUILD;
    info.runtimeVersion = std::move(runtimeVersion);
    info.osVersion = operatingSystemVersion();
#if defined(__aarch64__)
    info.arch = "arm64";
#else
    info.arch = "x64";
#endif
    return info;
}

void RuntimeInfo::addTo(nlohmann::json& event) const {
    event["platform"] = platform;
    event["app_version"] = appVersion;
    event["runtime_version"] = runtimeVersion;
    event["build"] = build;
    event["os_version"] = osVersion;
    event["arch"] = arch;
}

} // namespace pallavorn::telemetry
