/*
 * Copies rectangles of rows between two OpenCL buffers using two kernels compiled from one source.
 * The word kernel moves sixteen 32-bit words per work item with one vector load and store, and the
 * byte kernel moves sixteen bytes per item. A RowCopy makes both kernels from a program built from
 * source(). enqueue picks one kernel from the alignment of the pitches and row length, sets its
 * six arguments in parameter order, and launches a two-dimensional range of 8 by 8 groups over the
 * row chunks and the rows.
 */
#include "Platform/Compute/RowCopy.hpp"

#include "Platform/Compute/ComputeError.hpp"
#include "Platform/Compute/OpenCL.hpp"

#include <utility>

namespace gpu::detail {

namespace {

// Each work item copies sixteen words, or sixteen bytes, of a row.
constexpr std::size_t unitsPerItem = 16;
// Global sizes are rounded up to these, so the kernels check their ids against the row length and
// row count and return early when past them.
constexpr std::size_t groupWidth = 8;
constexpr std::size_t groupHeight = 8;

const char* const rowCopySource = R"CL(
kernel void copyRowWords(global const uint* source, uint sourcePitch, global uint* destination, uint destinationPitch,
                         uint rowWords, uint rows) {
    uint offset = get_global_id(0) * 16;
    if (offset >= rowWords || get_global_id(1) >= rows) return;
    global const uint* from = source + get_global_id(1) * sourcePitch + offset;
    global uint* to = destination + get_global_id(1) * destinationPitch + offset;
    if (offset + 16 <= rowWords) {
        vstore16(vload16(0, from), 0, to);
        return;
    }
    for (uint i = 0; offset + i < rowWords; ++i) to[i] = from[i];
}

kernel void copyRowBytes(global const uchar* source, uint sourcePitch, global uchar* destination, uint destinationPitch,
                         uint rowBytes, uint rows) {
    uint offset = get_global_id(0) * 16;
    if (offset >= rowBytes || get_global_id(1) >= rows) return;
    global const uchar* from = source + get_global_id(1) * sourcePitch + offset;
    global uchar* to = destination + get_global_id(1) * destinationPitch + offset;
    for (uint i = 0; i < 16 && offset + i < rowBytes; ++i) to[i] = from[i];
}
)CL";

cl_kernel makeKernel(cl_program program, const char* name) {
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(program, name, &status);
    if (status != CL_SUCCESS) {
        throw ComputeError(status, std::string("The copy kernel could not be made: ") + statusText(status));
    }
    return kernel;
}

// For example, roundUp(3, 8) = (3 + 7) / 8 * 8 = 8, while an exact multiple such as 16 stays 16.
std::size_t roundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

RowCopy::RowCopy(cl_program program) {
    words_ = makeKernel(program, "copyRowWords");
    try {
        // If the second kernel cannot be made, the first is released before rethrowing, because
        // the destructor does not run for a constructor that throws.
        bytes_ = makeKernel(program, "copyRowBytes");
    } catch (...) {
        clReleaseKernel(words_);
        throw;
    }
}

RowCopy::~RowCopy() {
    clReleaseKernel(words_);
    clReleaseKernel(bytes_);
}

const char* RowCopy::source() {
    return rowCopySource;
}

int RowCopy::enqueue(cl_command_queue queue, cl_event* event, cl_mem source, std::size_t sourcePitch,
                     cl_mem destination, std::size_t destinationPitch, std::size_t rowBytes, std::size_t rows) {
    // Example: pitches 256 and 192 with 148-byte rows (37 BGRA pixels) are all multiples of 4, so
    // the word kernel copies 37 words per row. A 6-byte R8 row takes the byte kernel.
    const bool inWords = sourcePitch % 4 == 0 && destinationPitch % 4 == 0 && rowBytes % 4 == 0;
    const std::size_t unit = inWords ? 4 : 1;
    cl_kernel kernel = inWords ? words_ : bytes_;
    // Pitches and the row length are passed in units of the chosen kernel and narrowed to cl_uint,
    // as the kernel parameters are declared.
    const cl_uint sourceUnits = static_cast<cl_uint>(sourcePitch / unit);
    const cl_uint destinationUnits = static_cast<cl_uint>(destinationPitch / unit);
    const cl_uint rowUnits = static_cast<cl_uint>(rowBytes / unit);
    const cl_uint rowCount = static_cast<cl_uint>(rows);
    const std::pair<std::size_t, const void*> arguments[] = {
        {sizeof(source), &source},           {sizeof(cl_uint), &sourceUnits}, {sizeof(destination), &destination},
        {sizeof(cl_uint), &destinationUnits}, {sizeof(cl_uint), &rowUnits},    {sizeof(cl_uint), &rowCount}};
    cl_uint index = 0;
    // The argument index follows the array order, which matches the kernel parameters. The first
    // failing status is returned and nothing is enqueued.
    for (const auto& [size, value] : arguments) {
        if (const cl_int status = clSetKernelArg(kernel, index++, size, value); status != CL_SUCCESS) {
            return status;
        }
    }
    // With 37 words, chunks = (37 + 15) / 16 = 3, so the first dimension rounds up to 8 items and
    // five of them return at once. Item 2 starts at word 32 and copies the last 5 words in the
    // scalar loop.
    const std::size_t chunks = (rowBytes / unit + unitsPerItem - 1) / unitsPerItem;
    const std::size_t global[2] = {roundUp(chunks, groupWidth), roundUp(rows, groupHeight)};
    const std::size_t local[2] = {groupWidth, groupHeight};
    return clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, local, 0, nullptr, event);
}

} // namespace gpu::detail
