#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <unistd.h>

namespace sysext {

namespace {

// pkexec's own exit statuses; any other is the program's.
constexpr int pkexecDismissed = 126;
constexpr int pkexecFailed = 127;
// What pkexec says when the user's answer, or the rules, refused the approval; its other
// failures (no authority, no agent to ask with) are the system's.
constexpr std::string_view pkexecRefusal = "Not authorized";

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string withReason(const std::string& what, const std::string& reason) {
    return what + (reason.empty() ? "." : ": " + reason);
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
    std::vector<std::string> arguments{moduleLoader.string(), part.module};
    arguments.insert(arguments.end(), part.parameters.begin(), part.parameters.end());
    return arguments;
}

RequestError missingModuleLoader() {
    return RequestError::make(ErrorCode::approvalFailed,
                              "The kernel module cannot be loaded: modprobe is missing (install the package kmod).");
}

std::optional<RequestError> approvalFailure(const CommandResult& result) {
    if (result.status == 0) return std::nullopt;
    if (!result.status) {
        return RequestError::make(ErrorCode::approvalFailed,
                                  "The approval dialog could not be opened: pkexec is missing "
                                  "(install the package pkexec, or policykit-1).");
    }
    const std::string reason = firstLine(result.errorOutput);
    if (*result.status == pkexecDismissed) {
        return RequestError::make(ErrorCode::requestCanceled, "The approval was canceled.");
    }
    if (*result.status == pkexecFailed && result.errorOutput.find(pkexecRefusal) != std::string::npos) {
        return RequestError::make(ErrorCode::approvalFailed, withReason("The approval was refused", reason));
    }
    if (*result.status == pkexecFailed) {
        return RequestError::make(ErrorCode::approvalFailed, withReason("The approval dialog could not be opened", reason));
    }
    return RequestError::make(ErrorCode::approvalFailed, withReason("The kernel module could not be loaded", reason));
}

} // namespace sysext
