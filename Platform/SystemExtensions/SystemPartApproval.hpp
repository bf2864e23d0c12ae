#pragma once

#include "Platform/SystemExtensions/Request.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sysext {

// A kernel module the extension needs (its "system part"); loading it needs root, so the user's
// approval.
struct SystemPart {
    std::string module;
    std::vector<std::string> parameters;
    // Whether the loaded module serves the extension: another program may have loaded it with
    // other parameters. Unset, a loaded module is enough.
    std::function<bool()> servesExtension;
    // What the user can do when it does not.
    std::string notServingAdvice;
};

// How a command run to its end went: its exit status (none when it could not be started or was
// killed) and what it wrote to standard error.
struct CommandResult {
    std::optional<int> status;
    std::string errorOutput;
};

// The folders where the system keeps the programs that root runs. A desktop session's PATH lacks
// the sbin ones, and pkexec looks a bare program name up in the caller's PATH.
inline const std::vector<std::filesystem::path> systemProgramFolders{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};

// modprobe in the first of `folders` that has it; nothing when none does.
std::optional<std::filesystem::path> findModuleLoader(const std::vector<std::filesystem::path>& folders);

// The program and arguments that load the part with the user's approval: pkexec, then the module
// loader by its full path with the module and its parameters.
inline constexpr const char* approvalProgram = "pkexec";
std::vector<std::string> approvalArguments(const SystemPart& part, const std::filesystem::path& moduleLoader);

// Why the part cannot be approved on this system at all: no module loader.
RequestError missingModuleLoader();

// Why an approval run ended without loading the part, as the user should hear it: pkexec could
// not be started, the user dismissed its dialog (126), was not authorised, or the dialog could
// not be shown (pkexec's other failures, 127), or modprobe failed (its message). Nothing when it
// succeeded.
std::optional<RequestError> approvalFailure(const CommandResult& result);

} // namespace sysext
