#pragma once

#include <xnnpack.h>

#include <cstddef>
#include <memory>
#include <string>

namespace ml {

// Initialises XNNPACK once per process; throws MLModelError(unsupported) when the processor is
// not one it supports.
void initializeXnnpack();

// Throws MLModelError with `what` and the status when `status` is not success.
void checkXnnStatus(xnn_status status, const std::string& what);

// A created XNNPACK operator, deleted with its owner.
class XnnOperator {
public:
    XnnOperator() = default;
    explicit XnnOperator(xnn_operator_t op) : op_(op) {}
    ~XnnOperator();
    XnnOperator(const XnnOperator&) = delete;
    XnnOperator& operator=(const XnnOperator&) = delete;

    xnn_operator_t* out() { return &op_; }
    xnn_operator_t get() const { return op_; }

private:
    xnn_operator_t op_ = nullptr;
};

// The worker threads that operators split their work over; with one thread there is no pool and
// every operator runs on the caller's thread.
class ThreadPool {
public:
    explicit ThreadPool(std::size_t threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    pthreadpool_t get() const { return pool_; }
    std::size_t threadCount() const { return threadCount_; }

    // Puts the worker threads to sleep until the next operator. After each operator they spin,
    // waiting for the next one, which a model's run wants; after its last, that spinning would
    // take the processors from the work that follows (the compute passes of the frame).
    void releaseWorkers() const;

private:
    pthreadpool_t pool_ = nullptr;
    std::size_t threadCount_ = 1;
};

} // namespace ml
