#pragma once

#include <QObject>

class QSocketNotifier;

namespace glimsora {

// Ends the event loop on SIGTERM, which the session sends at logout, just as the Quit commands
// do: the app then saves on its way out instead of dying at once. One at a time; destroying it
// restores the previous handling.
class TerminationSignal : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace glimsora
