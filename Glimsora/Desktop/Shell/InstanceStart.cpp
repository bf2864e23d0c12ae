#include "Glimsora/Desktop/Shell/InstanceStart.hpp"

#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

namespace glimsora {

InstanceStart startSingleInstance(SingleInstance& instance, const QStringList& arguments,
                                  std::chrono::milliseconds quitWait) {
    using HandOver = SingleInstance::HandOver;
    // Another start may take over while a quitting one ends: this one then hands over to it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (instance.listen()) return {InstanceStart::Kind::run, {}};
        // The running instance would refuse it whole; this start can say why.
        if (const std::optional<QString> problem = handOverOverLimits(arguments)) {
            return {InstanceStart::Kind::refused,
                    *problem + QStringLiteral(" The Glimsora that is running carries on as it was.")};
        }
        const HandOver handOver =
            SingleInstance::forwardToRunningInstance(instance.socketPath(), arguments, 3000, quitWait);
        if (handOver == HandOver::taken) return {InstanceStart::Kind::handedOver, {}};
        if (handOver == HandOver::runningOneStillQuitting) {
            return {InstanceStart::Kind::refused,
                    QStringLiteral("Glimsora cannot start: the Glimsora that ran before is still quitting. Start "
                                   "Glimsora again once it has ended.")};
        }
        if (handOver != HandOver::runningOneEnded) break;
    }
    return {InstanceStart::Kind::refused,
            QStringLiteral("Glimsora cannot start: it cannot listen at %1, and no other Glimsora answers there. "
                           "Start Glimsora in a desktop session, whose runtime folder ($XDG_RUNTIME_DIR) is yours "
                           "alone.")
                .arg(instance.socketPath())};
}

} // namespace glimsora
