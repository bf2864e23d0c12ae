/*
 * Checks that forEachRowBand splits a row count into bands handed to a callback as a first row and
 * an end past the last. The callback may run on several threads at once, so visit counts are
 * atomic and band sizes are gathered under a mutex.
 */
#include "Platform/Foundation/RowBands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Every row lands in exactly one band, the bands are no smaller than asked (unless there is only
// one), and none is empty.
TEST(RowBands, CoverEveryRowOnceInBandsOfTheSmallestSizeOrMore) {
    struct Case {
        int rows;
        int smallestBand;
    };
    // 1081 rows in bands of 64 leaves a remainder. A smallest band of 0 must still give no empty
    // band.
    for (const Case c : {Case{0, 8}, Case{1, 8}, Case{7, 8}, Case{100, 8}, Case{1081, 64}, Case{5, 0}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, bands of " + std::to_string(c.smallestBand));
        std::vector<std::atomic<int>> visits(std::size_t(c.rows));
        std::mutex mutex;
        std::vector<int> bandSizes;
        foundation::forEachRowBand(c.rows, c.smallestBand, [&](int first, int end) {
            for (int row = first; row < end; ++row) {
                ++visits[std::size_t(row)];
            }
            const std::lock_guard lock(mutex);
            bandSizes.push_back(end - first);
        });
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_EQ(visits[std::size_t(row)], 1) << "row " << row;
        }
        EXPECT_EQ(bandSizes.empty(), c.rows == 0);
        for (const int size : bandSizes) {
            EXPECT_GT(size, 0);
            if (bandSizes.size() > 1) {
                EXPECT_GE(size, c.smallestBand);
            }
        }
    }
}

} // namespace
