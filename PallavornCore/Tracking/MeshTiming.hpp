#pragma once

#include <cstdint>
#include <cstdio>

namespace pallavorn {

// The opt-in timing lines of one mesh model run: with GLIMSORA_MESH_TIMING in the environment
// (any value, read when the stopwatch starts), each lap prints "[mesh-timing] <stage> <ms>ms" to
// standard output and starts the next lap.
class MeshTiming {
public:
    static constexpr const char* environmentVariable = "GLIMSORA_MESH_TIMING";

    explicit MeshTiming(std::FILE* output = stdout);

    void lap(const char* stage);

private:
    std::FILE* output_;
    bool enabled_;
    std::uint64_t start_;
};

} // namespace pallavorn
