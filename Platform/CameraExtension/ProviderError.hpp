#pragma once

#include <stdexcept>
#include <string>

namespace vcam {

// A request the provider cannot carry out: an unknown device or stream, a device added twice, a
// device that no transport could publish.
class ProviderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vcam
