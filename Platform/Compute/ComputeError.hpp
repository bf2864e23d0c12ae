#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace gpu {

// The failure of an OpenCL call: the driver's status code and a sentence that says what failed
// (for a failed kernel compile, the compiler's log).
class ComputeError : public std::runtime_error {
public:
    ComputeError(std::int32_t status, const std::string& message) : std::runtime_error(message), status_(status) {}

    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
};

} // namespace gpu
