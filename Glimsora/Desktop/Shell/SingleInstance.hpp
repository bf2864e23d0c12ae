#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace glimsora {

// Keeps Glimsora to one process per user: the first start listens on a local socket in the
// user's runtime folder; a later start (for example the browser handing over a "glimsora://auth?…"
// link) sends its arguments there and exits. Connections from another user are refused.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // "glimsora/app.sock" in the user's runtime folder (foundation::userRuntimeFolder).
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // Hands `arguments` to the instance listening at `socketPath`; true when it took them.
    static bool forwardToRunningInstance(const QString& socketPath, const QStringList& arguments,
                                         int timeoutMilliseconds = 3000);
    // Starts listening. False when another live instance already listens there; a socket left
    // behind by a process that is gone is replaced.
    bool listen();

    const QString& socketPath() const { return socketPath_; }

signals:
    // Arguments forwarded by a later start, on the main thread.
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();

    QString socketPath_;
    QLocalServer server_;
};

} // namespace glimsora
