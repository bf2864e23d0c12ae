#pragma once

#include <cstddef>

struct _cl_command_queue;
struct _cl_event;
struct _cl_kernel;
struct _cl_mem;
struct _cl_program;

namespace gpu::detail {

// The layer's own kernels that copy rows of bytes from one buffer into another, so that every
// compute unit of the device takes part in a texture copy (CPU drivers run their own rectangle
// copies on one thread). A kernel holds its arguments until it is enqueued, so each command
// queue has kernels of its own, made from the device's one program.
class RowCopy {
public:
    // Throws ComputeError when the driver makes no kernels.
    explicit RowCopy(_cl_program* program);
    ~RowCopy();
    RowCopy(const RowCopy&) = delete;
    RowCopy& operator=(const RowCopy&) = delete;

    // The source of the program.
    static const char* source();

    // Enqueues the copy of `rows` rows of `rowBytes` bytes, both buffers starting at offset 0;
    // returns the OpenCL status.
    int enqueue(_cl_command_queue* queue, _cl_event** event, _cl_mem* source, std::size_t sourcePitch,
                _cl_mem* destination, std::size_t destinationPitch, std::size_t rowBytes, std::size_t rows);

private:
    _cl_kernel* words_ = nullptr; // rows, pitches and the row length in whole 32-bit words
    _cl_kernel* bytes_ = nullptr; // any others
};

} // namespace gpu::detail
