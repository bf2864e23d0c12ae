#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sysext {

// What the systemd user unit of an extension's daemon holds.
struct UserUnitDescription {
    std::string identifier;
    std::string name;
    std::string version;
    std::filesystem::path program;
    // Variables the daemon gets besides the service manager's own, in order.
    std::vector<std::pair<std::string, std::string>> environment;
    // Folders the daemon may write to; a missing one is left out when the daemon starts.
    std::vector<std::filesystem::path> writableFolders;
    // A folder of this name in the user's runtime folder, made for the daemon at each start and
    // kept when it stops; none when empty.
    std::string runtimeFolderName;
};

// Keys of the unit's [Unit] section that record which extension it runs.
inline constexpr std::string_view unitIdentifierKey = "X-SystemExtensionIdentifier=";
inline constexpr std::string_view unitVersionKey = "X-SystemExtensionVersion=";

// The unit file: runs the program, which tells when it serves (ServiceNotification.hpp), restarts
// it one second after a failure, and confines it: no new privileges or capabilities, a private
// /tmp, the system and the home folders read-only except its own folders (the writable ones,
// bound into the private /tmp when they lie in a temporary folder, the runtime folder and a
// cache folder of its own, which becomes its XDG_CACHE_HOME), in a user namespace of its own;
// local and internet sockets only, no kernel settings, modules or logs, no new namespaces, no
// real-time scheduling, and a service's system calls without the privileged ones. Nothing when a
// value holds a control character, which a unit file cannot carry.
std::optional<std::string> userUnitText(const UserUnitDescription& unit);

// The unit `text` without the variables of the start that wrote it (UserUnitDescription's
// environment): what identifies the installation.
std::string withoutStartVariables(std::string_view text);

// `text` as one quoted word of a unit file: "\" and the double quote escaped, "%" doubled so that
// it is not read as a specifier, and "$" doubled where the setting expands variables (the
// arguments of a command).
std::string quotedUnitWord(std::string_view text, bool expandsVariables);

// The command line of ExecStart= that runs `program` as it is named. systemd refuses an
// executable path with quotes or backslashes; such a program is started by the shell from its
// first argument, which systemd hands over unchanged. Nothing for a path with control characters.
std::optional<std::string> execStartCommand(const std::filesystem::path& program);

} // namespace sysext
