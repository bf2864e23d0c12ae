/*
 * Wraps the XNNPACK setup that the runtime's operators rely on. initializeXnnpack runs the
 * library's initialisation once per process, and checkXnnStatus turns failed statuses into
 * MLModelError. XnnOperator deletes its operator and ThreadPool destroys its pthreadpool when they
 * are destroyed.
 */
#include "Platform/ML/XnnRuntime.hpp"

#include "Platform/ML/MLModelError.hpp"

#include <mutex>

namespace ml {

void initializeXnnpack() {
    static std::once_flag once;
    // The status is static, so a failed initialisation is remembered and every later call throws
    // again without retrying.
    static xnn_status status = xnn_status_uninitialized;
    std::call_once(once, [] { status = xnn_initialize(nullptr); });
    if (status != xnn_status_success) {
        throw MLModelError(MLModelError::Code::unsupported,
                           "XNNPACK cannot run on this processor (status " + std::to_string(status) + ").");
    }
}

void checkXnnStatus(xnn_status status, const std::string& what) {
    if (status == xnn_status_success) {
        return;
    }
    // Statuses that reject a parameter or the hardware count as unsupported models; any other
    // failure is reported as a prediction error.
    const auto code = status == xnn_status_unsupported_parameter || status == xnn_status_unsupported_hardware
                          ? MLModelError::Code::unsupported
                          : MLModelError::Code::prediction;
    throw MLModelError(code, what + " failed in XNNPACK (status " + std::to_string(status) + ").");
}

XnnOperator::~XnnOperator() {
    if (op_ != nullptr) {
        xnn_delete_operator(op_);
    }
}

// A count of 0 becomes 1, and a pool is created only for more than one thread.
ThreadPool::ThreadPool(std::size_t threadCount) : threadCount_(threadCount < 1 ? 1 : threadCount) {
    if (threadCount_ > 1) {
        pool_ = pthreadpool_create(threadCount_);
        if (pool_ == nullptr) {
            // If the pool cannot be created, it falls back to a single thread with a null pool, so
            // work runs on the caller's thread.
            threadCount_ = 1;
        }
    }
}

void ThreadPool::releaseWorkers() const {
    if (pool_ == nullptr) {
        return;
    }
    // A command that every worker takes part in, with the flag that sends them to sleep after it.
    const auto nothing = [](void*, std::size_t) {};
    pthreadpool_parallelize_1d(pool_, nothing, nullptr, threadCount_, PTHREADPOOL_FLAG_YIELD_WORKERS);
}

ThreadPool::~ThreadPool() {
    if (pool_ != nullptr) {
        pthreadpool_destroy(pool_);
    }
}

} // namespace ml
