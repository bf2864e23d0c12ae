#include "Glimsora/Desktop/Shell/InstanceStart.hpp"

#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Glimsora/Desktop/Shell/StartWait.hpp"

namespace glimsora {

namespace {

InstanceStart refused(const QString& reason) { return {InstanceStart::Kind::refused, reason}; }

// Why a start ended without running Glimsora or reaching the one that runs.
QString stillThere(SingleInstance::HandOver handOver) {
    return handOver == SingleInstance::HandOver::runningOneStillQuitting
               ? QStringLiteral("Glimsora cannot start: the Glimsora that ran before is still quitting. Start "
                                "Glimsora again once it has ended.")
               : QStringLiteral("Glimsora cannot start: the Glimsora that is running does not answer. Start "
                                "Glimsora again once it has ended.");
}

// What the box of a start that gave up waiting says while the start waits on: why, and what the
// start still does (see StartWait) until its OK ends it.
QString waitingOn(SingleInstance::HandOver handOver) {
    return handOver == SingleInstance::HandOver::runningOneStillQuitting
               ? QStringLiteral("Glimsora has not started yet: the Glimsora that ran before is still quitting. "
                                "This start goes on waiting, and Glimsora starts once that one has ended. OK ends "
                                "this start.")
               : QStringLiteral("Glimsora has not started yet: the Glimsora that is running does not answer. This "
                                "start goes on waiting: that Glimsora takes it when it answers, and Glimsora starts "
                                "once that one has ended. OK ends this start.");
}

} // namespace

InstanceStart startSingleInstance(SingleInstance& instance, const QStringList& arguments,
                                  std::chrono::milliseconds quitWait) {
    using HandOver = SingleInstance::HandOver;
    using Clock = StartWait::Clock;
    const Clock::time_point deadline = Clock::now() + quitWait;
    StartWait waiting((instance.socketPath() + QStringLiteral(".wait")).toStdString());
    // A start that gave up ends when the box that said so is closed, saying nothing more.
    const auto refusedAfterWaiting = [&waiting](HandOver handOver) {
        return InstanceStart{InstanceStart::Kind::refused, stillThere(handOver), waiting.gaveUp()};
    };
    // Another start may take over while a quitting one ends: this one then hands over to it.
    for (;;) {
        const SingleInstance::Listening listening = instance.listen();
        if (listening == SingleInstance::Listening::started) return {InstanceStart::Kind::run, {}};
        if (listening == SingleInstance::Listening::failed) {
            return refused(QStringLiteral("Glimsora cannot start: it cannot listen at %1, and no other Glimsora "
                                          "runs. Start Glimsora in a desktop session, whose runtime folder "
                                          "($XDG_RUNTIME_DIR) is yours alone.")
                               .arg(instance.socketPath()));
        }
        // The running instance would refuse it whole; this start can say why.
        if (const std::optional<QString> problem = handOverOverLimits(arguments)) {
            return refused(*problem + QStringLiteral(" The Glimsora that is running carries on as it was."));
        }
        if (waiting.dismissed()) return refusedAfterWaiting(HandOver::runningOneSilent);
        const HandOver handOver = waiting.handOver(instance.socketPath(), arguments, deadline, waitingOn);
        if (handOver == HandOver::taken) return {InstanceStart::Kind::handedOver, {}};
        // Past the deadline a start goes on only while its box (or another start's) says that it waits.
        const bool waitOver = Clock::now() >= deadline && !waiting.gaveUp();
        if (handOver == HandOver::turnedAway) {
            // Starts that waited in its queue while it could not answer (a person's, a second
            // apart) reach it all at once when it can again: this one comes back when it is due.
            if (waitOver) {
                return refused(QStringLiteral("Glimsora is being started faster than a person could: the Glimsora "
                                              "that is running turned this start away. Try again in a moment."));
            }
            waiting.pause(StartPace::Limits{}.interval);
            continue;
        }
        if (handOver == HandOver::runningOneStillQuitting || handOver == HandOver::runningOneSilent) {
            return refusedAfterWaiting(handOver);
        }
        // It ended, or it lives without listening: it is just starting or ending.
        if (waitOver) return refusedAfterWaiting(handOver);
        waiting.pause(std::chrono::milliseconds(20));
    }
}

} // namespace glimsora
