#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace glimsora {

class SingleInstance;

// How a start of Glimsora goes on once it knows whether another one runs.
struct InstanceStart {
    enum class Kind {
        // This process is the one instance: it runs.
        run,
        // The running instance took the start's arguments: this process ends.
        handedOver,
        // Neither: this process ends, saying why.
        refused,
    };
    Kind kind = Kind::run;
    // Why not, in words for the user, when refused.
    QString refusal;
    // The user has been told already, by the box of a start that gave up waiting (StartWait).
    bool told = false;
};

// How long a start waits for a Glimsora that is quitting; the quit itself waits at most a few
// seconds for its last upload.
inline constexpr std::chrono::seconds quittingInstanceWait{30};

// Listens for later starts at `instance`, or hands `arguments` to the Glimsora that runs there
// already. Arguments beyond what a hand-over carries (HandOverLimits) are not sent: the start is
// refused, saying why. One that is quitting takes nothing, and one that is stopped or ending
// cannot answer: this start waits for it to answer or end, up to `quitWait` in all, and then
// listens itself; after a moment a window says that it waits, and past `quitWait` a box says
// that it gave up, until that Glimsora answers after all or the user closes the box (StartWait).
// A start turned away as too fast comes back when the pace allows, within the same wait, or
// after it, once it gave up. It says that it cannot listen only when no other Glimsora process
// lives.
InstanceStart startSingleInstance(SingleInstance& instance, const QStringList& arguments,
                                  std::chrono::milliseconds quitWait = quittingInstanceWait);

} // namespace glimsora
