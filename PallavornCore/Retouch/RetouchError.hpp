#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace pallavorn {

// The library's one error type. Each case carries its payload; `what()` is the case's fixed text.
class RetouchError : public std::exception {
public:
    enum class Case {
        shaderLibraryUnavailable,
        pipelineCreationFailed,
        textureCacheFailed,
        pixelBufferPoolFailed,
        pixelBufferAllocationFailed,
        invalidLandmarkCount,
        modelNotConfigured,
        modelOutputShape,
        unsupportedPixelFormat,
        metalUnavailable,
        commandQueueUnavailable,
        missingLandmarks,
    };

    static RetouchError shaderLibraryUnavailable(std::string detail);
    static RetouchError pipelineCreationFailed(std::string detail);
    static RetouchError textureCacheFailed(std::int32_t status);
    static RetouchError pixelBufferPoolFailed(std::int32_t status);
    static RetouchError pixelBufferAllocationFailed(std::int32_t status);
    static RetouchError invalidLandmarkCount(std::int64_t count);
    static RetouchError modelNotConfigured(std::string detail);
    static RetouchError modelOutputShape(std::string detail);
    static RetouchError unsupportedPixelFormat(std::uint32_t pixelFormat);
    static RetouchError metalUnavailable();
    static RetouchError commandQueueUnavailable();
    static RetouchError missingLandmarks();

    Case errorCase() const { return case_; }
    // The payload of the text cases; empty for the others.
    const std::string& detail() const;
    // The payload of the numeric cases (status, count or pixel format); 0 for the others.
    std::int64_t code() const;

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const RetouchError& a, const RetouchError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    using Payload = std::variant<std::monostate, std::string, std::int64_t>;
    RetouchError(Case errorCase, Payload payload, std::string description);

    Case case_;
    Payload payload_;
    std::string description_;
};

} // namespace pallavorn
