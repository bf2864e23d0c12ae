#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace foundation {

enum class LogLevel { debug, info, notice, error, fault };

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string message;
};

// The system log: one line per message on standard error (which systemd puts in the journal),
// tagged with the subsystem and category. Control characters and bytes that are no UTF-8 in a
// message are escaped (escapingControlCharacters), for sinks too, so that text from other
// programs cannot forge lines. Debug messages are written only when the variable
// GLIMSORA_LOG_LEVEL is "debug".
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view message) const { write(LogLevel::debug, message); }
    void info(std::string_view message) const { write(LogLevel::info, message); }
    void notice(std::string_view message) const { write(LogLevel::notice, message); }
    void error(std::string_view message) const { write(LogLevel::error, message); }
    void fault(std::string_view message) const { write(LogLevel::fault, message); }

    void write(LogLevel level, std::string_view message) const;
    bool isEnabled(LogLevel level) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Sends every record of the process to `sink` instead of standard error; an empty function
    // restores standard error. Meant for tests that read what was logged.
    static void setSink(std::function<void(const LogRecord&)> sink);

private:
    std::string subsystem_;
    std::string category_;
};

// An interval on the log, like a performance signpost: records its name and duration when it
// ends. Costs one check of the log level while debug logging is off.
class SignpostInterval {
public:
    SignpostInterval(const Logger& logger, std::string_view name);
    ~SignpostInterval();
    SignpostInterval(const SignpostInterval&) = delete;
    SignpostInterval& operator=(const SignpostInterval&) = delete;

private:
    const Logger& logger_;
    std::string_view name_;
    std::uint64_t startNanoseconds_ = 0;
    bool enabled_ = false;
};

const char* logLevelName(LogLevel level);

} // namespace foundation
