#pragma once

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace glimsora {

// What a background job gave back: its value, or the exception it threw.
template <class T>
struct TaskResult {
    std::optional<T> value;
    std::exception_ptr error;

    bool succeeded() const { return error == nullptr; }
};

// The value of a job that returns nothing but may throw.
struct TaskDone {};

// Cancels one background job: its stop token is asked to stop, which cancels the network
// request it awaits. Its completion still runs, with the cancellation error the job then throws.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::stop_source source) : source_(std::move(source)) {}

    void cancel() {
        if (source_) {
            source_->request_stop();
        }
    }

private:
    std::optional<std::stop_source> source_;
};

// The one way the app model waits: a blocking job (a network exchange) runs on a thread of its
// own with a stop token, and its completion runs afterwards on the thread of `context` (the Qt
// main thread), where the model's state lives. Destroying the runner cancels every job still
// running and waits for it; completions not yet delivered are then dropped.
class BackgroundTasks {
public:
    explicit BackgroundTasks(QObject* context) : context_(context) {}
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    template <class T>
    TaskHandle run(std::function<T(std::stop_token)> job, std::function<void(TaskResult<T>)> completion) {
        const std::uint64_t id = nextID_++;
        std::jthread worker([this, id, job = std::move(job), completion = std::move(completion)](std::stop_token stop) {
            TaskResult<T> result;
            try {
                result.value.emplace(job(stop));
            } catch (...) {
                result.error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                context_,
                [this, id, completion, result = std::move(result)] {
                    finished(id);
                    completion(result);
                },
                Qt::QueuedConnection);
        });
        TaskHandle handle(worker.get_stop_source());
        workers_.emplace(id, std::move(worker));
        return handle;
    }

private:
    // Joins a worker whose completion is being delivered; it has nothing left to do.
    void finished(std::uint64_t id) { workers_.erase(id); }

    QObject* context_;
    std::uint64_t nextID_ = 0;
    std::map<std::uint64_t, std::jthread> workers_;
};

} // namespace glimsora
