#include "Platform/SystemExtensions/SystemPartApproval.hpp"

namespace sysext {

namespace {

// pkexec's own exit statuses; any other is the program's.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

std::vector<std::string> approvalArguments(const SystemPart& part) {
    std::vector<std::string> arguments{"modprobe", part.module};
    arguments.insert(arguments.end(), part.parameters.begin(), part.parameters.end());
    return arguments;
}

std::optional<RequestError> approvalFailure(const CommandResult& result) {
    if (result.status == 0) return std::nullopt;
    if (!result.status) {
        return RequestError::make(ErrorCode::approvalFailed,
                                  "The approval dialog could not be opened: pkexec is missing "
                                  "(install the package pkexec, or policykit-1).");
    }
    if (*result.status == pkexecDismissed) {
        return RequestError::make(ErrorCode::requestCanceled, "The approval was canceled.");
    }
    if (*result.status == pkexecNotAuthorized) {
        const std::string reason = firstLine(result.errorOutput);
        return RequestError::make(ErrorCode::approvalFailed,
                                  "The approval was refused" + (reason.empty() ? "." : ": " + reason));
    }
    const std::string reason = firstLine(result.errorOutput);
    return RequestError::make(ErrorCode::approvalFailed,
                              "The kernel module could not be loaded" + (reason.empty() ? "." : ": " + reason));
}

} // namespace sysext
