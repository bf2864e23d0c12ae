#include "Glimsora/Desktop/Main/ApplicationExit.hpp"

#include "Glimsora/Desktop/Shell/TerminationSignal.hpp"

#include <QCoreApplication>

namespace glimsora {

int runUntilQuit(GlimsoraAppModel& model, CameraApprovalNotification* approvalNotification,
                 std::chrono::milliseconds pushLimit) {
    int status = 0;
    {
        const TerminationSignal termination;
        status = QCoreApplication::exec();
    }
    const auto givenUpAt = std::chrono::steady_clock::now() + pushLimit;
    // A change of the last half second has not been saved yet. SIGTERM has its default effect
    // again: a second one ends the process without waiting for the push. The notification's
    // answers come in while the push is waited for, and then get what is left of the time.
    model.finishSavingBeforeQuit(pushLimit);
    if (approvalNotification) approvalNotification->finishWithdrawing(givenUpAt);
    return status;
}

} // namespace glimsora
