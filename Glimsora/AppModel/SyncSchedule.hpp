#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace glimsora {

// When the settings' sync tries again after trouble, and when it tells that changes wait, by a
// clock it is given. A failed pull or upload is tried again after the first wait, doubled by each
// further trouble in a row up to five minutes; an upload refused because the account's copy
// changed is read again at once the first time, and later after more in a row; nothing is ever
// tried in a tight loop. A change of the user's is tried at once.
class SyncSchedule {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Waits {
        // After the first failed pull or upload.
        std::chrono::milliseconds firstRetry = std::chrono::seconds(5);
        // An upload on its way this long shows that changes wait to reach the account.
        std::chrono::milliseconds uploadShownAsWaitingAfter = std::chrono::seconds(5);
    };

    SyncSchedule(Clock clock, Waits waits);

    // A new session: no trouble, nothing waits.
    void reset();
    void pullFailed();
    void pullAnswered();
    // A failed upload, or one the store refused for another reason than a change of its copy:
    // changes show waiting until an upload lands.
    void uploadFailed();
    // The store refused an upload because its copy changed since it was read.
    void uploadRefused();
    // An upload landed, or a read found nothing owed: the troubles in a row are over.
    void caughtUp();
    // The user changed something: what is due goes now.
    void tryNow();
    void uploadBegan();
    void uploadEnded();

    // A try waits for its time: nothing is due before it.
    bool holdsBack() const;
    // An upload failed since the last one landed, or the one on its way has been so a while.
    bool changesWaiting() const;
    // When what is due or shown changes next, if ever: the first such time after `lookedAt`, when
    // what is due was last asked. One that came since is due now and counts too: a wait that ends
    // while the sync is being looked at is never skipped.
    std::optional<TimePoint> nextChange(TimePoint lookedAt) const;

private:
    void waitBeforeTheNextTry();

    Clock clock_;
    Waits waits_;
    int failuresInARow_ = 0;
    int refusalsInARow_ = 0;
    bool uploadFailed_ = false;
    std::optional<TimePoint> retryAt_;
    std::optional<TimePoint> uploadBeganAt_;
};

} // namespace glimsora
