/*
 * Checks how a photo's row counts the targets judged and met, and when it meets every target. Each
 * case starts from a row whose figures meet all of the targets, then empties some figures or
 * spoils one. An emptied figure lowers both the judged and the met counts, while a missed target
 * lowers only met. Either way, meetsEveryTarget turns false.
 */
#include "bench/RetouchQuality/Targets.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace quality;

namespace {

// Figures that meet every target, each of them judged.
Row everyTargetMet() {
    Row row;
    row.skinDetailRemoved = 60;
    row.cheekRatio = 1.1;
    row.edgesKept = 98;
    row.linesRemoved = 40;
    row.bagsRemoved = 70;
    row.teethLuma = 12;
    row.teethYellowRemoved = 80;
    row.lipsGums = 1;
    row.irisRingDarkening = 0;
    row.irisFringe = 0.5;
    // A single class judged under every skin setting with a p99 of one level and no pixels moving,
    // so the untouched target is judged and met.
    ClassFigures eye{"eye", 500, {}};
    eye.bySetting.fill(ClassChange{1, 0});
    row.untouched = {eye};
    row.zeroExact = true;
    return row;
}

// The row's expected counts after the change, both out of targetCount.
struct CountCase {
    const char* name;
    std::function<void(Row&)> change;
    std::size_t met;
    std::size_t judged;
    bool meetsEvery;
};

void PrintTo(const CountCase& test, std::ostream* out) {
    *out << test.name;
}

class TargetCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(TargetCountTest, APhotoMeetsEveryTargetOnlyWhereEachWasJudgedAndMet) {
    auto row = everyTargetMet();
    GetParam().change(row);

    EXPECT_EQ(row.targetsMet(), GetParam().met);
    EXPECT_EQ(row.targetsJudged(), GetParam().judged);
    EXPECT_EQ(row.meetsEveryTarget(), GetParam().meetsEvery);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetCountTest,
    testing::Values(CountCase{"EveryTargetJudgedAndMet", [](Row&) {}, targetCount, targetCount, true},
                    CountCase{"NoLinesToJudge", [](Row& row) { row.linesRemoved.reset(); }, targetCount - 1,
                              targetCount - 1, false},
                    CountCase{"NoTeethToJudge",
                              [](Row& row) {
                                  // Without visible teeth, three figures go (teeth+, yellow-% and
                                  // lipGum), so judged drops by three.
                                  row.teethLuma.reset();
                                  row.teethYellowRemoved.reset();
                                  row.lipsGums.reset();
                              },
                              targetCount - 3, targetCount - 3, false},
                    CountCase{"NoIrisEdgeToJudge",
                              [](Row& row) {
                                  // Without an iris edge, the ring and fringe targets both lose
                                  // their figure.
                                  row.irisRingDarkening.reset();
                                  row.irisFringe.reset();
                              },
                              targetCount - 2, targetCount - 2, false},
                    CountCase{"NoClassLargeEnoughToJudge", [](Row& row) { row.untouched.front().bySetting = {}; },
                              targetCount - 1, targetCount - 1, false},
                    CountCase{"EdgesLost", [](Row& row) { row.edgesKept = 50; }, targetCount - 1, targetCount, false},
                    CountCase{"StrengthZeroChangedAPixel", [](Row& row) { row.zeroExact = false; }, targetCount - 1,
                              targetCount, false}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

} // namespace
