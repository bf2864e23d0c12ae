#pragma once

#include <cstddef>

namespace foundation {

// The processors this process may run on: those of its affinity mask, which a container or
// `taskset` narrows below the machine's count; at least 1.
std::size_t activeProcessorCount();

} // namespace foundation
