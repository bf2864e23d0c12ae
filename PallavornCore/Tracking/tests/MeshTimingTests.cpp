/*
 * Checks that MeshTiming prints one line per lap to the FILE it is given, and only while its
 * environment variable is set. lapsPrinted runs three named laps into a temporary file and returns
 * everything written to it.
 */
#include "PallavornCore/Tracking/MeshTiming.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

using namespace pallavorn;

namespace {

std::string lapsPrinted() {
    std::FILE* file = std::tmpfile();
    MeshTiming timing(file);
    timing.lap("warp");
    timing.lap("prediction");
    timing.lap("decode+copyFloats");
    // The laps leave the file position at the end, so it is rewound before reading back.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return text;
}

} // namespace

TEST(MeshTiming, PrintsOneLinePerStageOnlyWhenAskedFor) {
    // Cleared first so that a value inherited from the process environment cannot switch the
    // timing on.
    unsetenv(MeshTiming::environmentVariable);
    EXPECT_EQ(lapsPrinted(), "");

    setenv(MeshTiming::environmentVariable, "", 1); // present, even empty, switches it on
    const std::regex lines(
        "\\[mesh-timing\\] warp [0-9]+\\.[0-9]{2}ms\n"
        "\\[mesh-timing\\] prediction [0-9]+\\.[0-9]{2}ms\n"
        "\\[mesh-timing\\] decode\\+copyFloats [0-9]+\\.[0-9]{2}ms\n");
    // Each lap time must be printed with exactly two decimals and followed by "ms".
    EXPECT_TRUE(std::regex_match(lapsPrinted(), lines));
    unsetenv(MeshTiming::environmentVariable);
}
