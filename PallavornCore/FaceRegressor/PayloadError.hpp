#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace pallavorn {

// One payload value of an error case: an integer, a float, a text or a list of integers (a shape).
using ErrorPayloadValue = std::variant<std::int64_t, float, std::string, std::vector<std::int64_t>>;

// The common form of the tracking components' error enumerations: a case, its payload values in
// order and the case's fixed English description. Two errors are equal when case and payload
// are (floats by value, so a NaN payload is never equal).
template <typename CaseType>
class PayloadError : public std::exception {
public:
    using Case = CaseType;

    Case errorCase() const { return case_; }
    const std::vector<ErrorPayloadValue>& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const PayloadError& a, const PayloadError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

protected:
    PayloadError(Case errorCase, std::vector<ErrorPayloadValue> payload, std::string description)
        : case_(errorCase), payload_(std::move(payload)), description_(std::move(description)) {}

private:
    Case case_;
    std::vector<ErrorPayloadValue> payload_;
    std::string description_;
};

} // namespace pallavorn
