#pragma once

#include <stdexcept>
#include <string>

namespace ml {

// The model runtime's one error type: a package that cannot be read or is not a model this
// runtime can run, inputs that do not fit the model, and failures while running it.
class MLModelError : public std::runtime_error {
public:
    enum class Code {
        io,             // a file of the package is missing or unreadable
        invalidPackage, // the manifest or the model file is malformed or they disagree
        unsupported,    // an operator, tensor type or layout this runtime does not run
        featureType,    // an input is missing or does not fit its description
        prediction,     // the operators failed while running
    };

    MLModelError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace ml
