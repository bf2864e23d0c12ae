#include "Platform/SystemExtensions/UserUnit.hpp"

#include <algorithm>
#include <sstream>

namespace sysext {

namespace {

bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// systemd accepts as an executable path only text without quotes and backslashes.
bool isPlainExecutablePath(std::string_view path) {
    return path.find_first_of("\"'\\") == std::string_view::npos;
}

// A value that systemd takes up to the end of the line, with specifiers expanded.
std::string lineValue(std::string_view text) {
    std::string value;
    for (const char c : text) {
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

} // namespace

std::string quotedUnitWord(std::string_view text, bool expandsVariables) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '%' || (expandsVariables && c == '$')) quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> execStartCommand(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (hasControlCharacters(path)) return std::nullopt;
    if (isPlainExecutablePath(path)) {
        // The executable path is not searched for variables: "$" stays as it is.
        return quotedUnitWord(path, false);
    }
    // The shell's "$0" is that first argument; "exec" leaves the program as the service's process.
    return "/bin/sh -c 'exec \"$$0\"' " + quotedUnitWord(path, true);
}

std::optional<std::string> userUnitText(const UserUnitDescription& unit) {
    const auto execStart = execStartCommand(unit.program);
    std::vector<std::string_view> values{unit.identifier, unit.name, unit.version, unit.runtimeFolderName};
    for (const auto& [name, value] : unit.environment) {
        values.insert(values.end(), {name, value});
    }
    std::vector<std::string> folders;
    for (const auto& folder : unit.writableFolders) folders.push_back(folder.string());
    values.insert(values.end(), folders.begin(), folders.end());
    if (!execStart || std::any_of(values.begin(), values.end(), hasControlCharacters)) return std::nullopt;

    std::ostringstream text;
    text << "[Unit]\n"
         << "Description=" << lineValue(unit.name.empty() ? unit.identifier : unit.name) << "\n"
         << unitIdentifierKey << unit.identifier << "\n"
         << unitVersionKey << unit.version << "\n\n"
         << "[Service]\n"
         // The start ends once the daemon says it serves (notifyServiceManagerReady), and fails when
         // it cannot run in its confinement or ends before.
         << "Type=notify\n"
         << "ExecStart=" << *execStart << "\n"
         << "Restart=on-failure\n"
         << "RestartSec=1\n";
    for (const auto& [name, value] : unit.environment) {
        text << "Environment=" << quotedUnitWord(name + "=" + value, false) << "\n";
    }
    // Drivers keep compiled kernels and shaders in $XDG_CACHE_HOME, which must be writable.
    text << "CacheDirectory=" << unit.identifier << "\n"
         << "Environment=XDG_CACHE_HOME=%C/" << unit.identifier << "\n";
    if (!unit.runtimeFolderName.empty()) {
        text << "RuntimeDirectory=" << lineValue(unit.runtimeFolderName) << "\n"
             << "RuntimeDirectoryMode=0700\n"
             << "RuntimeDirectoryPreserve=yes\n";
    }
    for (const auto& folder : folders) {
        text << "ReadWritePaths=" << quotedUnitWord("-" + folder, false) << "\n";
    }
    // A manager of an unprivileged user confines a service only inside a user namespace of its
    // own, in which the user keeps its identity, groups and devices.
    text << "UMask=0077\n"
         << "PrivateUsers=yes\n"
         << "NoNewPrivileges=yes\n"
         << "PrivateTmp=yes\n"
         << "ProtectSystem=strict\n"
         << "ProtectHome=read-only\n"
         << "ProtectKernelTunables=yes\n"
         << "ProtectKernelModules=yes\n"
         << "ProtectControlGroups=yes\n"
         << "RestrictSUIDSGID=yes\n\n"
         << "[Install]\n"
         << "WantedBy=default.target\n";
    return text.str();
}

} // namespace sysext
