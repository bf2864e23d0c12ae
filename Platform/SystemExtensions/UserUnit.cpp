#include "Platform/SystemExtensions/UserUnit.hpp"

#include <algorithm>
#include <sstream>

namespace sysext {

namespace {

constexpr std::string_view temporaryFolders[] = {"/tmp/", "/var/tmp/"};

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

// Whether the folder lies in /tmp or /var/tmp, which a service with a private /tmp does not see.
bool isInTemporaryFolder(const std::string& folder) {
    const std::string normal = std::filesystem::path(folder).lexically_normal().string();
    return std::any_of(std::begin(temporaryFolders), std::end(temporaryFolders),
                       [&](std::string_view temporary) { return normal.starts_with(temporary); });
}

// The start's variables are written as quoted words (quotedUnitWord); the unit's own variable is not.
constexpr std::string_view startVariablePrefix = "Environment=\"";

} // namespace

std::string withoutStartVariables(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        if (!line.starts_with(startVariablePrefix)) kept += line;
        text.remove_prefix(line.size());
    }
    return kept;
}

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
        // The private /tmp hides the host's: a folder there is bound into it, at the same path.
        text << (isInTemporaryFolder(folder) ? "BindPaths=" : "ReadWritePaths=") << quotedUnitWord("-" + folder, false)
             << "\n";
    }
    // A manager of an unprivileged user confines a service only inside a user namespace of its
    // own, in which the user keeps its identity, groups and devices. The daemon needs the camera
    // devices, the files above, local sockets and, for its telemetry, the internet; nothing of
    // the kernel's settings, modules, logs or clock, no other namespaces and no real-time
    // scheduling. The system calls are those of a service, without the privileged ones and
    // those that change resource limits; a refused call fails rather than killing the daemon.
    text << "UMask=0077\n"
         << "PrivateUsers=yes\n"
         << "NoNewPrivileges=yes\n"
         << "CapabilityBoundingSet=\n"
         << "PrivateTmp=yes\n"
         << "ProtectSystem=strict\n"
         << "ProtectHome=read-only\n"
         << "ProtectKernelTunables=yes\n"
         << "ProtectKernelModules=yes\n"
         << "ProtectKernelLogs=yes\n"
         << "ProtectControlGroups=yes\n"
         << "ProtectHostname=yes\n"
         << "RestrictSUIDSGID=yes\n"
         << "RestrictNamespaces=yes\n"
         << "RestrictRealtime=yes\n"
         << "LockPersonality=yes\n"
         << "KeyringMode=private\n"
         << "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
         << "SystemCallArchitectures=native\n"
         << "SystemCallFilter=@system-service\n"
         << "SystemCallFilter=~@privileged @resources\n"
         << "SystemCallErrorNumber=EPERM\n\n"
         << "[Install]\n"
         << "WantedBy=default.target\n";
    return text.str();
}

} // namespace sysext
