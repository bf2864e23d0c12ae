/*
 * Keeps the transaction open while `report` runs, and closes it on the next event-loop pass if the
 * owner survives.
 */
#include "Glimsora/Desktop/Controls/PressTransaction.hpp"

#include <QPointer>
#include <QTimer>

namespace glimsora {

void PressTransaction::run(QObject* owner, const std::function<void()>& report) {
    open_ = true;
    QPointer<QObject> alive(owner);
    report();
    if (alive) QTimer::singleShot(0, owner, [this] { open_ = false; });
}

} // namespace glimsora
