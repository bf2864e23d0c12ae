#include "Glimsora/Desktop/Main/ApplicationExit.hpp"

#include "Glimsora/Desktop/Shell/TerminationSignal.hpp"

#include <QCoreApplication>

namespace glimsora {

int runUntilQuit(GlimsoraAppModel& model, std::chrono::milliseconds pushLimit) {
    int status = 0;
    {
        const TerminationSignal termination;
        status = QCoreApplication::exec();
    }
    // A change of the last half second has not been saved yet. SIGTERM has its default effect
    // again: a second one ends the process without waiting for the push.
    model.finishSavingBeforeQuit(pushLimit);
    return status;
}

} // namespace glimsora
