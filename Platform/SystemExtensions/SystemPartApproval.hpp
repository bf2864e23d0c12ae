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
    // What the user can do when it does not, and the command in that advice to run in a terminal.
    std::string notServingAdvice;
    std::string notServingCommand{};
    // What the user can do when the module is not built for the running kernel (its release given).
    std::function<std::string(const std::string& kernelRelease)> notBuiltAdvice;
};

// How a command run to its end went: its exit status (none when it could not be started or was
// ended by a signal), what it wrote to standard error, and the signal that ended it.
struct CommandResult {
    std::optional<int> status;
    std::string errorOutput;
    std::optional<int> signal;
};

// The folders where the system keeps the programs that root runs. A desktop session's PATH lacks
// the sbin ones, and pkexec looks a bare program name up in the caller's PATH.
inline const std::vector<std::filesystem::path> systemProgramFolders{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};

// modprobe in the first of `folders` that has it; nothing when none does.
std::optional<std::filesystem::path> findModuleLoader(const std::vector<std::filesystem::path>& folders);

// The program and arguments that load the part with the user's approval: pkexec, never with its
// own text prompt (the only thing of pkexec's that would open the terminal Glimsora may have been
// started from: its standard input and output are /dev/null, its errors a pipe), then the module
// loader by its full path with the module and its parameters.
inline constexpr const char* approvalProgram = "pkexec";
std::vector<std::string> approvalArguments(const SystemPart& part, const std::filesystem::path& moduleLoader);

// The command that loads the part from a terminal, where pkexec asks for the password itself.
std::string terminalApprovalCommand(const SystemPart& part, const std::filesystem::path& moduleLoader);

// Why the part cannot be approved on this system at all: no module loader.
RequestError missingModuleLoader();

// Why an approval run of `part` with `moduleLoader` ended without loading it, as the user should
// hear it: pkexec could not be started or was ended by a signal; the user dismissed its dialog
// (126); the password was not accepted, the dialog could not be shown for want of the desktop's
// password agent (with the command that loads the part from a terminal instead), or for another
// reason (pkexec's other failures, 127); or modprobe failed (its message, and the part's advice
// when the module is not built for the running kernel). Nothing when it succeeded.
std::optional<RequestError> approvalFailure(const CommandResult& result, const SystemPart& part,
                                            const std::filesystem::path& moduleLoader);

// Whether the approval asks for the user's own password: the user is root or one of the
// administrators that Debian's polkit rules name (the group sudo). Anyone else is asked for an
// administrator's password, root's on a system installed with one.
bool approvalAsksForOwnPassword();

} // namespace sysext
