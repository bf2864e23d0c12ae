#include "Platform/LocalSocket/RefusalLog.hpp"

namespace localsocket {

RefusalLog::RefusalLog(const foundation::Logger& log, std::string socketName, std::chrono::milliseconds calm,
                       std::function<Clock::time_point()> now)
    : log_(log), socketName_(std::move(socketName)), calm_(calm), now_(std::move(now)) {}

void RefusalLog::refused(const std::string& reason, std::uint64_t clients) {
    const Clock::time_point now = now_();
    // A refusal after a long calm starts a new episode, even if nobody was served meanwhile.
    if (inEpisode_ && calmSinceLastRefusal(now)) {
        endEpisode();
    }
    if (!inEpisode_) {
        log_.error(socketName_ + " refuses new clients: " + reason);
        inEpisode_ = true;
        refusals_ = 0;
        episodeStart_ = now;
    }
    refusals_ += clients;
    lastRefusal_ = now;
}

void RefusalLog::served() {
    const Clock::time_point now = now_();
    if (inEpisode_ && calmSinceLastRefusal(now)) {
        endEpisode();
    }
}

void RefusalLog::endEpisode() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(lastRefusal_ - episodeStart_).count();
    log_.notice(socketName_ + " refused " + std::to_string(refusals_) + (refusals_ == 1 ? " client" : " clients") +
                " over " + std::to_string(seconds) + " s");
    inEpisode_ = false;
}

} // namespace localsocket
