/*
 * Asks every job to stop before joining any, so all jobs wind down together instead of one after
 * another as each jthread is destroyed.
 */
#include "Glimsora/AppModel/BackgroundTasks.hpp"

namespace glimsora {

BackgroundTasks::~BackgroundTasks() {
    for (auto& [id, worker] : workers_) {
        worker.request_stop();
    }
    workers_.clear();
}

} // namespace glimsora
