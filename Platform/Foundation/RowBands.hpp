#pragma once

#include <functional>

namespace foundation {

// Splits rows 0 .. rowCount - 1 into bands of neighbouring rows, each at least `smallestBand` rows
// (one band when there are fewer) and at most one per processor the process may use, at most
// four; calls body(firstRow, endRow) for every band at the same time, the first band on the
// caller's thread and each other on a thread of its own, and returns when all are done. A band
// whose thread cannot be started runs on the caller's thread. `body` must not throw.
void forEachRowBand(int rowCount, int smallestBand, const std::function<void(int firstRow, int endRow)>& body);

} // namespace foundation
