/*
 * Declares the cases a model run can fail with and the error type that carries them. Instances are
 * made through the named static factories, each of which sets a matching case, payload and
 * message.
 */
#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

#include <string>
#include <vector>

namespace pallavorn {

// One case per factory below; each factory sets its own case.
enum class FaceRegressorModelRunnerErrorCase {
    invalidPatchCount,
    invalidPatchValue,
    missingOutput,
    invalidOutputType,
    invalidLogitsShape,
    invalidScalarOutput,
    unsupportedMultiArrayType,
};

// Callers build values only through the static factories, which pair each case with its payload
// and message text.
class FaceRegressorModelRunnerError final : public PayloadError<FaceRegressorModelRunnerErrorCase> {
public:
    static FaceRegressorModelRunnerError invalidPatchCount(std::int64_t expected, std::int64_t got);
    static FaceRegressorModelRunnerError invalidPatchValue(std::int64_t index, float value);
    static FaceRegressorModelRunnerError missingOutput(const std::string& name);
    static FaceRegressorModelRunnerError invalidOutputType(const std::string& name);
    static FaceRegressorModelRunnerError invalidLogitsShape(const std::string& name, const std::vector<std::int64_t>& shape);
    static FaceRegressorModelRunnerError invalidScalarOutput(const std::string& name, std::int64_t count);
    static FaceRegressorModelRunnerError unsupportedMultiArrayType(const std::string& name, const std::string& type);

private:
    using PayloadError::PayloadError;
};

} // namespace pallavorn
