#pragma once

#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QLocalSocket>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stop_token>

namespace glimsora {

// One start's hand-over of its arguments to the running Glimsora, over one connection: the
// arguments go once, and a start that gave up waiting for the answer can wait on for it. Used on
// one thread only.
class HandOverCall {
public:
    HandOverCall(QString socketPath, QStringList arguments);

    // Sends the arguments at the first call, then waits up to `wait` in all, and until `stop` is
    // requested, for the running instance to answer or, when it is quitting, to end.
    SingleInstance::HandOver await(std::chrono::milliseconds wait, std::stop_token stop = {});

private:
    bool send(const std::function<int()>& left);

    QString socketPath_;
    QStringList arguments_;
    QLocalSocket socket_;
    bool sent_ = false;
    // The instance answered that it is quitting: what is left is its end.
    bool quitting_ = false;
};

} // namespace glimsora
