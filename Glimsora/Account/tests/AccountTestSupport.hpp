#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace glimsora::testing {

// Collects what the process logs while it lives.
class LogCapture {
public:
    LogCapture() {
        foundation::Logger::setSink([this](const foundation::LogRecord& record) {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    ~LogCapture() { foundation::Logger::setSink({}); }

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& record : records_) {
            texts.push_back(record.message);
        }
        return texts;
    }
    // What was logged as an error or a fault.
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& record : records_) {
            if (record.level >= foundation::LogLevel::error) texts.push_back(record.message);
        }
        return texts;
    }
    // Everything logged, one line per record.
    std::string text() const {
        std::string all;
        for (const auto& message : messages()) {
            all += message + "\n";
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<foundation::LogRecord> records_;
};

// A temporary folder with user defaults of its own; skips unless the secret store the tests
// expect is there (by default the test keyring).
class KeyringFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = missingSecretStore()) {
            GTEST_SKIP() << *missing;
        }
        char pattern[] = "/tmp/glimsora-account-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    void TearDown() override {
        if (!root_.empty()) {
            std::filesystem::remove_all(root_);
        }
    }

    foundation::UserDefaults defaults() const { return foundation::UserDefaults(root_ / "user-defaults.json"); }

    // Why this program does not run where these tests belong; nothing when it does.
    virtual std::optional<std::string> missingSecretStore() const {
        if (std::getenv("GLIMSORA_TEST_KEYRING") != nullptr) {
            return std::nullopt;
        }
        return "needs the test keyring (ctest runs this program through with-test-keyring)";
    }

    std::filesystem::path root_;
};

} // namespace glimsora::testing
