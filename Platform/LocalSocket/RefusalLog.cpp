#include "Platform/LocalSocket/RefusalLog.hpp"

namespace localsocket {

// The summary lambda captures its own copy of socketName because LogSpell may call it long after
// this constructor returns. For example, 3 clients over 12 s gives "Camera socket refused 3
// clients over 12 s", and a count of 1 uses "client".
RefusalLog::RefusalLog(const foundation::Logger& log, const std::string& socketName, std::chrono::milliseconds calm,
                       foundation::LogTiming timing)
    : socketName_(socketName),
      episodes_(log, calm,
                [socketName](std::uint64_t clients, std::chrono::seconds length) {
                    return socketName + " refused " + std::to_string(clients) + (clients == 1 ? " client" : " clients") +
                           " over " + std::to_string(length.count()) + " s";
                },
                std::move(timing)) {}

void RefusalLog::refused(const std::string& reason, std::uint64_t clients) {
    // Every refusal is recorded at error level with its reason and client count. Grouping the
    // refusals into episodes and choosing when to write a line is left to LogSpell.
    episodes_.record(foundation::LogLevel::error, socketName_ + " refuses new clients: " + reason, clients);
}

} // namespace localsocket
