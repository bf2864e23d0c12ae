/*
 * Factories for each FaceRegressorModelRunnerError case. Each returns its case, a payload of the
 * values it was built from, and a readable message assembled from the same values. Floats are
 * printed through shortestFloatText and shape lists through integerListText from ErrorText, so
 * numbers in messages share one form.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunnerError.hpp"

#include "PallavornCore/FaceRegressor/ErrorText.hpp"

namespace pallavorn {

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::invalidPatchCount(std::int64_t expected, std::int64_t got) {
    // The payload keeps expected before got, in the same order as the message.
    return {Case::invalidPatchCount, {expected, got},
            "Expected " + std::to_string(expected) + " FaceRegressor patch values, got " + std::to_string(got) + "."};
}

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::invalidPatchValue(std::int64_t index, float value) {
    // The index is a position in the flat row-major patch, and the offending value is printed with
    // shortestFloatText.
    return {Case::invalidPatchValue, {index, value},
            "Invalid FaceRegressor patch value at " + std::to_string(index) + ": " + shortestFloatText(value) + "."};
}

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::missingOutput(const std::string& name) {
    return {Case::missingOutput, {name}, "FaceRegressor model output " + name + " was missing."};
}

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::invalidOutputType(const std::string& name) {
    return {Case::invalidOutputType, {name}, "FaceRegressor model output " + name + " was not an MLMultiArray."};
}

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::invalidLogitsShape(const std::string& name,
                                                                                const std::vector<std::int64_t>& shape) {
    // The whole shape is kept in the payload and listed in the message, so a caller sees every
    // dimension and not only the one that did not fit.
    return {Case::invalidLogitsShape, {name, shape},
            "FaceRegressor logits output " + name + " has unsupported shape " + integerListText(shape) + "."};
}

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::invalidScalarOutput(const std::string& name,
                                                                                 std::int64_t count) {
    // count is the number of values actually found; an empty array gives 0.
    return {Case::invalidScalarOutput, {name, count},
            "FaceRegressor scalar output " + name + " has " + std::to_string(count) + " values."};
}

FaceRegressorModelRunnerError FaceRegressorModelRunnerError::unsupportedMultiArrayType(const std::string& name,
                                                                                       const std::string& type) {
    // type is the text name of the array's element type and is passed through as given.
    return {Case::unsupportedMultiArrayType, {name, type},
            "FaceRegressor output " + name + " uses unsupported MLMultiArray type " + type + "."};
}

} // namespace pallavorn
