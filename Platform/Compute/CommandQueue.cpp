/*
 * Owns OpenCL command queues and the command buffers recorded for them. Encoders append closures
 * through record. Commit hands the registered host memory to the device, runs the closures in
 * order on the queue, maps the memory back, and flushes. waitUntilCompleted blocks with clFinish,
 * reports profiled times, and drops the commands and retained owners. The first failure stays in
 * error_ and sets the status to error.
 */
#include "Platform/Compute/CommandQueue.hpp"

#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandProfile.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/HostMemory.hpp"
#include "Platform/Compute/OpenCL.hpp"
#include "Platform/Compute/RowCopy.hpp"

#include <algorithm>

namespace gpu {

CommandQueue::CommandQueue(std::shared_ptr<Device> device, cl_command_queue queue, bool profiles)
    : device_(std::move(device)), queue_(queue), profiles_(profiles) {}

CommandQueue::~CommandQueue() {
    rowCopy_.reset();
    clReleaseCommandQueue(queue_);
}

// If rowCopyProgram throws, rowCopy_ stays null and the next call tries again.
detail::RowCopy& CommandQueue::rowCopy() {
    if (!rowCopy_) {
        rowCopy_ = std::make_unique<detail::RowCopy>(device_->rowCopyProgram());
    }
    return *rowCopy_;
}

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
    // The constructor is private, hence the direct new. shared_from_this requires this queue to be
    // owned by a shared_ptr, as Device::makeCommandQueue does.
    return std::shared_ptr<CommandBuffer>(new CommandBuffer(shared_from_this()));
}

CommandBuffer::~CommandBuffer() {
    // Committed work must finish before the resources it uses are released.
    if (status_ == Status::committed) {
        clFinish(queue_->queue());
    }
    // Events are still held here only if waitUntilCompleted never ran, because reportTimes
    // releases and clears them.
    for (const auto& command : timed_) {
        clReleaseEvent(command.event);
    }
}

ComputeCommandEncoder CommandBuffer::makeComputeCommandEncoder() {
    return ComputeCommandEncoder(*this);
}

BlitCommandEncoder CommandBuffer::makeBlitCommandEncoder() {
    return BlitCommandEncoder(*this);
}

void CommandBuffer::record(std::string description, std::string label, Enqueue enqueue) {
    commands_.push_back({std::move(description), std::move(label), std::move(enqueue)});
}

void CommandBuffer::recordFailure(std::string description, int status) {
    // The closure ignores the queue and the event pointer, so it never creates an event and is
    // never timed. The empty label keeps it out of the profile.
    record(std::move(description), {}, [status](cl_command_queue, cl_event*) { return status; });
}

void CommandBuffer::useHostMemory(detail::HostMemory* memory, std::shared_ptr<const void> owner) {
    if (memory == nullptr) {
        return;
    }
    // Each memory is listed once, so commit unmaps and maps it once even when several commands use
    // it. The owner is appended on every call, which only adds references.
    if (std::find(hostMemories_.begin(), hostMemories_.end(), memory) == hostMemories_.end()) {
        hostMemories_.push_back(memory);
    }
    retained_.push_back(std::move(owner));
}

void CommandBuffer::fail(int status, const std::string& message) {
    // Only the first error is kept; later failures just keep the status at error.
    if (!error_) {
        error_.emplace(status, message);
    }
    status_ = Status::error;
}

void CommandBuffer::commit() {
    // A buffer commits at most once; later calls do nothing.
    if (status_ != Status::notCommitted) {
        return;
    }
    status_ = Status::committed;
    cl_command_queue queue = queue_->queue();
    for (auto* memory : hostMemories_) {
        // A failed unmap does not stop the other unmaps, but any failure here skips every command
        // below.
        if (const int status = memory->enqueueUnmapForDevice(queue); status != CL_SUCCESS) {
            fail(status, "Host memory could not be handed to the device: " + detail::statusText(status));
        }
    }
    if (!error_) {
        for (const auto& command : commands_) {
            cl_event event = nullptr;
            // The event is kept before the status is checked, so one set by a failing enqueue is
            // still released later.
            const int status = command.enqueue(queue, queue_->profiles() ? &event : nullptr);
            if (event != nullptr) {
                timed_.push_back({command.label, event});
            }
            if (status != CL_SUCCESS) {
                fail(status, command.description + " could not be enqueued: " + detail::statusText(status));
                // Enqueuing stops at the first failure, including failure commands recorded by the
                // encoders. The commands after it never run.
                break;
            }
        }
    }
    // Host memory goes back to the host whatever happened above.
    for (auto* memory : hostMemories_) {
        // This mapping runs even after a failure, so the host regains access to its memory.
        if (const int status = memory->enqueueMapForHost(queue); status != CL_SUCCESS) {
            fail(status, "Host memory could not be returned to the host: " + detail::statusText(status));
        }
    }
    clFlush(queue);
}

void CommandBuffer::waitUntilCompleted() {
    if (status_ == Status::notCommitted) {
        return;
    }
    if (const cl_int status = clFinish(queue_->queue()); status != CL_SUCCESS) {
        fail(status, "The commands did not complete: " + detail::statusText(status));
    }
    // An error status stays error; only a committed buffer becomes completed.
    if (status_ == Status::committed) {
        status_ = Status::completed;
    }
    reportTimes();
    // Dropping the commands and retained owners here releases the captured resources. The buffer
    // cannot commit again because its status has left notCommitted.
    commands_.clear();
    retained_.clear();
    hostMemories_.clear();
}

void CommandBuffer::reportTimes() {
    for (const auto& command : timed_) {
        cl_ulong start = 0;
        cl_ulong end = 0;
        if (clGetEventProfilingInfo(command.event, CL_PROFILING_COMMAND_START, sizeof(start), &start, nullptr) ==
                CL_SUCCESS &&
            clGetEventProfilingInfo(command.event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr) ==
                CL_SUCCESS &&
            end >= start) {
            // Profiling times are in nanoseconds, so 2,500,000 ns adds 2.5 ms. A pair whose end
            // precedes its start is skipped, but its event is still released.
            detail::addCommandCost(command.label, static_cast<double>(end - start) / 1e6);
        }
        clReleaseEvent(command.event);
    }
    timed_.clear();
}

} // namespace gpu
