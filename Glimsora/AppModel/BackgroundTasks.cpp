#include "Glimsora/AppModel/BackgroundTasks.hpp"

#include <stdexcept>

namespace glimsora {

std::string describeFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

BackgroundTasks::~BackgroundTasks() {
    for (auto& [id, worker] : workers_) {
        worker.request_stop();
    }
    workers_.clear();
}

} // namespace glimsora
