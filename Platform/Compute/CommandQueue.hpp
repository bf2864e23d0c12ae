#pragma once

#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/ComputeError.hpp"
#include "Platform/Compute/PixelFormat.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _cl_command_queue;
struct _cl_event;

namespace gpu {

class Device;

namespace detail {
class HostMemory;
class RowCopy;
} // namespace detail

class CommandBuffer;

// An in-order queue of command buffers.
class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    std::shared_ptr<CommandBuffer> makeCommandBuffer();

    const std::shared_ptr<Device>& device() const { return device_; }
    _cl_command_queue* queue() const { return queue_; }
    // True when the queue times its commands for the command profile.
    bool profiles() const { return profiles_; }
    // The queue's own row-copy kernels, made on first use; throws ComputeError.
    detail::RowCopy& rowCopy();

private:
    friend class Device;
    CommandQueue(std::shared_ptr<Device> device, _cl_command_queue* queue, bool profiles);

    std::shared_ptr<Device> device_;
    _cl_command_queue* queue_;
    bool profiles_;
    std::unique_ptr<detail::RowCopy> rowCopy_;
};

// Commands encoded in order and run in that order once committed. Nothing runs before
// `commit`; `waitUntilCompleted` blocks until all of it has run. The buffer keeps everything its
// commands use alive until then.
class CommandBuffer {
public:
    enum class Status { notCommitted, committed, completed, error };

    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    ComputeCommandEncoder makeComputeCommandEncoder();
    BlitCommandEncoder makeBlitCommandEncoder();

    void commit();
    void waitUntilCompleted();

    Status status() const { return status_; }
    // Why the buffer failed: the first command that could not be enqueued, or the driver's
    // report that the commands did not complete. Set by `commit` or `waitUntilCompleted`.
    const std::optional<ComputeError>& error() const { return error_; }

private:
    friend class CommandQueue;
    friend class ComputeCommandEncoder;
    friend class BlitCommandEncoder;

    // One encoded command: enqueues itself, with an event when one is asked for, and returns
    // the OpenCL status. The label names it in the command profile.
    using Enqueue = std::function<int(_cl_command_queue*, _cl_event**)>;
    struct Command {
        std::string description;
        std::string label;
        Enqueue enqueue;
    };
    struct TimedCommand {
        std::string label;
        _cl_event* event;
    };

    explicit CommandBuffer(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}

    void record(std::string description, std::string label, Enqueue enqueue);
    // A command that fails with `status` when the buffer runs, for commands refused while encoding.
    void recordFailure(std::string description, int status);
    void useHostMemory(detail::HostMemory* memory, std::shared_ptr<const void> owner);
    void fail(int status, const std::string& message);
    // Adds the run times of the timed commands to the command profile and releases their events.
    void reportTimes();

    std::shared_ptr<CommandQueue> queue_;
    std::vector<Command> commands_;
    std::vector<TimedCommand> timed_;
    std::vector<detail::HostMemory*> hostMemories_;
    std::vector<std::shared_ptr<const void>> retained_;
    Status status_ = Status::notCommitted;
    std::optional<ComputeError> error_;
};

} // namespace gpu
