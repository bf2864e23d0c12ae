#pragma once

#include <stdexcept>
#include <string>

namespace glimsora {

// The updater's failures: a check that its delegate refused, and a feed that makes no sense.
class UpdaterError : public std::runtime_error {
public:
    static constexpr const char* domain = "Glimsora.Updater";

    enum class Code {
        // The delegate postponed a scheduled check.
        checkPostponed = 1,
        // The feed's answer is not an update feed.
        feedInvalid = 2,
    };

    UpdaterError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace glimsora
