/*
 * Helpers for the extension manager's tests. A delegate records each answer as a short string
 * under a mutex and wakes waiters, so a test submits requests and then waits for the number of
 * answers it expects. A polling helper and readers of the test daemon's record file let tests wait
 * for and count daemon starts.
 */
#pragma once

#include "Platform/SystemExtensions/Request.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace sysext {

// Shows a property record in a test's failure message.
inline void PrintTo(const ExtensionProperties& properties, std::ostream* out) {
    *out << "{" << properties.bundleIdentifier << ", version \"" << properties.bundleVersion << "\", "
         << (properties.isEnabled ? "enabled" : "not enabled") << "}";
}

} // namespace sysext

namespace sysext::testing {

// Records every answer; answers arrive on the manager's queue (the callback queue runs inline).
class RecordingDelegate : public RequestDelegate {
public:
    void requestFoundProperties(const Request&, const std::vector<ExtensionProperties>& properties) override {
        // The properties are stored under the lock before the answer is appended, so a waiter
        // woken by the count also sees them.
        record("properties", [&] { foundProperties = properties; });
    }
    void requestDidFinish(const Request&, std::int64_t result) override {
        record("finished " + std::to_string(result));
    }
    void requestDidFail(const Request&, const RequestError& error) override {
        record("failed " + std::to_string(error.code), [&] { lastError = error; });
    }
    void requestNeedsUserApproval(const Request&) override { record("approval"); }
    ReplacementAction actionForReplacing(const Request&, const ExtensionProperties& existing,
                                         const ExtensionProperties& replacement) override {
        // Records, for example, "replace 1.0 with 2.0" and answers with replacementAnswer, which a
        // test sets before submitting.
        record("replace " + existing.bundleVersion + " with " + replacement.bundleVersion);
        return replacementAnswer;
    }

    // Waits up to thirty seconds for the answer count to reach `count`.
    std::vector<std::string> waitForAnswers(std::size_t count) {
        std::unique_lock lock(mutex_);
        // On timeout the answers so far are returned, so a failing test shows the short list
        // instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() >= count; });
        // A copy taken while the lock is held.
        return answers;
    }

    ReplacementAction replacementAnswer = ReplacementAction::replace;
    std::vector<std::string> answers;
    std::vector<ExtensionProperties> foundProperties;
    RequestError lastError;

private:
    // `store` runs under the same lock as the append.
    void record(const std::string& answer, const std::function<void()>& store = [] {}) {
        std::lock_guard lock(mutex_);
        store();
        answers.push_back(answer);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

inline std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Waits up to thirty seconds for `condition` to hold.
inline bool waitUntil(const std::function<bool()>& condition) {
    // 3000 tries of 10 ms make the thirty seconds; the condition is evaluated once more at the
    // end, so the result is its last state.
    for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// The daemon's starts noted by the test daemon (tests/daemon).
inline std::size_t countStarts(const std::filesystem::path& record) {
    const std::string text = contents(record);
    std::size_t count = 0;
    // Each search resumes one character past the previous hit.
    for (std::size_t at = text.find("started"); at != std::string::npos; at = text.find("started", at + 1)) ++count;
    return count;
}

inline int lastStartedPid(const std::filesystem::path& record) {
    const std::string text = contents(record);
    const auto at = text.rfind("started ");
    // The number is read after the 8 characters of "started ", so "started 4242" gives 4242; no
    // start gives 0.
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 8);
}

} // namespace sysext::testing
