#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <grp.h>
#include <string_view>
#include <unistd.h>

namespace sysext {

namespace {

// pkexec's own exit statuses; any other is the program's.
constexpr int pkexecDismissed = 126;
constexpr int pkexecFailed = 127;
// What pkexec says when the approval was not given: its dialog ended without an accepted
// password, or the rules refuse; its other failures (no authority, no agent to ask with) are the
// system's.
constexpr std::string_view pkexecRefusal = "Not authorized";
// What pkexec says when no polkit agent runs in the desktop's session to show the dialog.
constexpr std::string_view pkexecWithoutAgent = "No authentication agent found";
// How modprobe says that the running kernel has no such module: "... not found in directory
// /lib/modules/<release>".
constexpr std::string_view moduleNotFound = "not found in directory /lib/modules/";
// The group that Debian's polkit rules make administrators.
constexpr const char* administratorsGroup = "sudo";

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string withReason(const std::string& what, const std::string& reason) {
    return what + (reason.empty() ? "." : ": " + reason);
}

// The kernel release modprobe names when the module is not built for it; nothing otherwise.
std::optional<std::string> releaseWithoutModule(const std::string& errorOutput) {
    const auto at = errorOutput.find(moduleNotFound);
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + moduleNotFound.size();
    const auto end = errorOutput.find_first_of(" \n", start);
    return errorOutput.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// `word` as a shell reads it back: quoted only where it holds more than letters, digits and the
// punctuation that shells leave alone.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::ranges::all_of(word, [](unsigned char c) {
        return std::isalnum(c) || std::string_view("_-.,/=:@+%").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    return (abbreviation ? "SIG" + std::string(abbreviation) : std::to_string(signal)) +
           (description ? " (" + std::string(description) + ")" : "");
}

} // namespace

std::optional<std::filesystem::path> findModuleLoader(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        const auto program = folder / "modprobe";
        if (::access(program.c_str(), X_OK) == 0) return program;
    }
    return std::nullopt;
}

std::vector<std::string> approvalArguments(const SystemPart& part, const std::filesystem::path& moduleLoader) {
    std::vector<std::string> arguments{"--disable-internal-agent", moduleLoader.string(), part.module};
    arguments.insert(arguments.end(), part.parameters.begin(), part.parameters.end());
    return arguments;
}

std::string terminalApprovalCommand(const SystemPart& part, const std::filesystem::path& moduleLoader) {
    std::string command = approvalProgram;
    for (const std::string& word : approvalArguments(part, moduleLoader)) {
        if (word != "--disable-internal-agent") command += " " + shellWord(word);
    }
    return command;
}

RequestError missingModuleLoader() {
    return RequestError::make(ErrorCode::approvalFailed,
                              "The kernel module cannot be loaded: modprobe is missing (install the package kmod).");
}

std::optional<RequestError> approvalFailure(const CommandResult& result, const SystemPart& part,
                                            const std::filesystem::path& moduleLoader) {
    if (result.status == 0) return std::nullopt;
    if (result.signal) {
        return RequestError::make(ErrorCode::approvalFailed, "The approval ended before an answer: pkexec was ended by "
                                                             "the signal " + signalName(*result.signal) + ".");
    }
    if (!result.status) {
        return RequestError::make(ErrorCode::approvalFailed,
                                  "The approval dialog could not be opened: pkexec is missing "
                                  "(install the package pkexec, or policykit-1).");
    }
    const std::string reason = firstLine(result.errorOutput);
    if (*result.status == pkexecDismissed) {
        return RequestError::make(ErrorCode::requestCanceled, "The approval was canceled.");
    }
    // polkit answers alike whether the dialog gave up after a wrong password, its program ended
    // (crashed or was killed), or its rules refuse: none of them is the user's choice to cancel,
    // and a mistyped password is by far the likeliest.
    if (*result.status == pkexecFailed && result.errorOutput.find(pkexecRefusal) != std::string::npos) {
        return RequestError::make(ErrorCode::approvalFailed,
                                  "The password was not accepted: it may have been mistyped, or the password dialog "
                                  "stopped (its program crashed or was closed), or the system's rules refuse the "
                                  "approval. Trying again asks for it once more.");
    }
    if (*result.status == pkexecFailed && result.errorOutput.find(pkexecWithoutAgent) != std::string::npos) {
        const std::string command = terminalApprovalCommand(part, moduleLoader);
        return RequestError::make(ErrorCode::approvalFailed,
                                  "The approval dialog could not be opened: your desktop's password agent (the polkit "
                                  "authentication agent) is not running. Load the camera's module from a terminal "
                                  "instead, with \"" + command + "\", then try again.",
                                  command);
    }
    if (*result.status == pkexecFailed) {
        return RequestError::make(ErrorCode::approvalFailed, withReason("The approval dialog could not be opened", reason));
    }
    if (const auto release = releaseWithoutModule(result.errorOutput); release && part.notBuiltAdvice) {
        return RequestError::make(ErrorCode::approvalFailed, "The kernel module " + part.module +
                                                                 " is not built for the running kernel (" + *release +
                                                                 "): " + part.notBuiltAdvice(*release));
    }
    return RequestError::make(ErrorCode::approvalFailed, withReason("The kernel module could not be loaded", reason));
}

bool approvalAsksForOwnPassword() {
    if (::geteuid() == 0) return true;
    const group* administrators = ::getgrnam(administratorsGroup);
    if (administrators == nullptr) return false;
    const gid_t administratorsId = administrators->gr_gid;
    if (::getegid() == administratorsId) return true;
    std::vector<gid_t> groups(std::max(::getgroups(0, nullptr), 0));
    groups.resize(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0));
    return std::ranges::find(groups, administratorsId) != groups.end();
}

} // namespace sysext
