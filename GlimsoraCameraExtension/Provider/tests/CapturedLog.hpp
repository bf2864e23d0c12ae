/*
 * Collects the messages logged in one category for as long as the object lives. It does this by
 * installing a process-wide sink when constructed and setting an empty sink when destroyed. The
 * sink may run on the logging thread, so appends and reads go through one mutex, and reads return
 * copies.
 */
#pragma once

#include "Platform/Foundation/Log.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace pallavorn::testing {

// The messages logged in one category while the object lives.
class CapturedLog {
public:
    explicit CapturedLog(std::string category) : category_(std::move(category)) {
        // The sink captures this, which is why copying is deleted and the destructor clears the
        // sink.
        foundation::Logger::setSink([this](const foundation::LogRecord& record) {
            if (record.category == category_) {
                std::lock_guard lock(mutex_);
                lines_.push_back(record.message);
            }
        });
    }
    ~CapturedLog() { foundation::Logger::setSink({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::string last() const {
        std::lock_guard lock(mutex_);
        // An empty string stands for nothing logged yet.
        return lines_.empty() ? std::string() : lines_.back();
    }

private:
    std::string category_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace pallavorn::testing
