/*
 * Writes log lines to standard error or hands them to one process-wide sink, and times intervals
 * as debug lines. Each write holds one shared mutex, which guards the sink and keeps lines from
 * interleaving. With a sink installed, records of every level go to it.
 */
#include "Platform/Foundation/Log.hpp"

#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/StringFormat.hpp"
#include "Platform/Foundation/UTF8Text.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace foundation {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const LogRecord&)>& sink() {
    static std::function<void(const LogRecord&)> installed;
    return installed;
}

bool debugEnabled() {
    static const bool enabled = [] {
        // Read once per process, at the first check; a later change to the variable has no effect.
        const char* level = std::getenv("GLIMSORA_LOG_LEVEL");
        return level != nullptr && std::strcmp(level, "debug") == 0;
    }();
    return enabled;
}

} // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    // Reached only for a value outside the enumerators.
    return "notice";
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(LogLevel level) const {
    return level != LogLevel::debug || debugEnabled();
}

// Messages carry names and answers of other programs: escaped, each stays one line of text.
void Logger::write(LogLevel level, std::string_view message) const {
    std::lock_guard lock(sinkMutex());
    // A sink gets debug records too, whether or not the variable enables them.
    if (sink()) {
        sink()(LogRecord{subsystem_, category_, level, escapingControlCharacters(message)});
        return;
    }
    if (!isEnabled(level)) {
        return;
    }
    const std::string text = escapingControlCharacters(message);
    const std::string line = formatString("%s %s[%s] %s: %s\n", formatISO8601(std::chrono::system_clock::now()).c_str(),
                                          subsystem_.c_str(), category_.c_str(), logLevelName(level), text.c_str());
    // Still under the mutex, so lines from several threads never mix.
    std::fputs(line.c_str(), stderr);
}

void Logger::setSink(std::function<void(const LogRecord&)> newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

SignpostInterval::SignpostInterval(const Logger& logger, std::string_view name)
    : logger_(logger), name_(name), enabled_(logger.isEnabled(LogLevel::debug)) {
    // The level is read once, at construction, so the interval logs on destruction only if debug
    // was on when it began.
    if (enabled_) {
        startNanoseconds_ = hostTimeNanoseconds();
    }
}

SignpostInterval::~SignpostInterval() {
    if (enabled_) {
        // name_ is a view, so the text it names must outlive the interval; "%.*s" needs no
        // terminator.
        logger_.debug(formatString("signpost %.*s %.3f ms", static_cast<int>(name_.size()), name_.data(),
                                   millisecondsSince(startNanoseconds_)));
    }
}

} // namespace foundation
