/*
 * Splits the rows into neighbouring bands, running every band but the first on a jthread and the
 * first on the caller's thread; the jthreads join when helpers goes out of scope.
 */
#include "Platform/Foundation/RowBands.hpp"

#include "Platform/Foundation/ProcessorCount.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace foundation {

void forEachRowBand(int rowCount, int smallestBand, const std::function<void(int firstRow, int endRow)>& body) {
    if (rowCount <= 0) {
        return;
    }
    constexpr std::size_t maximumBands = 4;
    const int processors = int(std::min(activeProcessorCount(), maximumBands));
    const int bands = std::clamp(rowCount / std::max(smallestBand, 1), 1, processors);
    // 64-bit arithmetic keeps rowCount × band from overflowing. For example, 10 rows in 3 bands
    // start at 0, 3 and 6, and the last ends at 10.
    const auto bandStart = [&](int band) { return int(std::int64_t(rowCount) * band / bands); };
    const auto runBand = [&](int band) { body(bandStart(band), bandStart(band + 1)); };
    std::vector<std::jthread> helpers;
    for (int band = 1; band < bands; ++band) {
        try {
            helpers.emplace_back(runBand, band);
        } catch (const std::system_error&) {
            runBand(band);
        }
    }
    runBand(0);
}

} // namespace foundation
