/*
 * Drives PreviewMetrics on a clock the test sets by hand and keeps each line it logs under the
 * PreviewPerf category. The tests pin down when a window is flushed: only from inside a record
 * call, once at least one second has passed since the window began. They also check that rates
 * divide counts by the window's real length, and that the gap between processed frames carries
 * across windows but not across a reset.
 */
#include "Glimsora/Preview/PreviewMetrics.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace glimsora;

namespace {

// Metrics on a clock the test moves, with every line they log.
class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only PreviewPerf records are kept, and each of them must carry this subsystem and the
        // notice level.
        foundation::Logger::setSink([this](const foundation::LogRecord& record) {
            if (record.category == "PreviewPerf") {
                EXPECT_EQ(record.subsystem, "com.durnvexel.glimsora");
                EXPECT_EQ(record.level, foundation::LogLevel::notice);
                lines_.push_back(record.message);
            }
        });
    }
    // The sink captures this fixture, so it is cleared before the fixture goes; otherwise a later
    // log record would write into a dead vector.
    void TearDown() override { foundation::Logger::setSink({}); }

    double clock_ = 1000;
    // The metrics read the time only through this callback, so moving clock_ is the test's whole
    // control over time.
    PreviewMetrics metrics_{[this] { return clock_; }};
    std::vector<std::string> lines_;
};

// Arguments follow the struct's order; in the log line, images shows as "cg" and landmarks as
// "lm".
PreviewStageTimings stages(double resize, double pipeline, double exportTime, double images, double landmarks,
                           double skin, double teeth, double metal) {
    return {resize, pipeline, exportTime, images, landmarks, skin, teeth, metal};
}

TEST_F(MetricsTest, WritesTheWindowsFiguresOnceASecondInTheLogFormat) {
    metrics_.recordDelivered();
    metrics_.recordDelivered();
    metrics_.recordDropped();
    clock_ += 0.25;
    metrics_.recordProcessed(0.040, stages(0.002, 0.030, 0.004, 0.003, 0.010, 0.008, 0.002, 0.006));
    clock_ += 0.5;
    metrics_.recordProcessed(0.060, stages(0.004, 0.050, 0.002, 0.001, 0.012, 0.010, 0.0, 0.008));
    EXPECT_TRUE(lines_.empty());
    clock_ += 0.5;
    metrics_.recordDelivered(); // 1.25 s after the reset
    ASSERT_EQ(lines_.size(), 1u);
    // Worked: three delivered, one dropped and two processed over 1.25 s give in 3 / 1.25 = 2.4,
    // out 1.6 and drop 0.8. pipe averages 40 ms, and other is 40 − 11 − 9 − 1 − 7 = 12. The gap is
    // the 0.5 s between the two processed frames.
    EXPECT_EQ(lines_[0],
              "preview in 2.4fps  out 1.6fps  drop 0.8/s | proc avg 50.0ms (pipe 40.0 [lm 11.0 skin 9.0 teeth 1.0 "
              "metal 7.0 other 12.0] export 3.0 cg 2.0 resize 3.0) max 60.0ms | gap max 500ms");
}

TEST_F(MetricsTest, AWindowOfExactlyOneSecondIsFlushedAndTheNextStartsEmpty) {
    clock_ += 0.75;
    metrics_.recordDelivered();
    EXPECT_TRUE(lines_.empty());
    clock_ += 0.25;
    // 0.75 + 0.25 reaches exactly one second, which already flushes: two delivered in 1 s read
    // 2.0fps.
    metrics_.recordDelivered();
    ASSERT_EQ(lines_.size(), 1u);
    // No frame was processed: every time reads 0 (averages divide by 1, not by 0).
    EXPECT_EQ(lines_[0], "preview in 2.0fps  out 0.0fps  drop 0.0/s | proc avg 0.0ms (pipe 0.0 [lm 0.0 skin 0.0 "
                         "teeth 0.0 metal 0.0 other 0.0] export 0.0 cg 0.0 resize 0.0) max 0.0ms | gap max 0ms");
    clock_ += 0.5;
    // The new window began at the flush, so 0.5 s later it is still open.
    metrics_.recordDelivered();
    EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(MetricsTest, NoLineWhileNoFrameArrivesThenOneLineForTheWholeWait) {
    clock_ += 10;
    EXPECT_TRUE(lines_.empty());
    metrics_.recordDelivered();
    ASSERT_EQ(lines_.size(), 1u);
    // One frame over a 10 s window reads 0.1fps.
    EXPECT_EQ(lines_[0].rfind("preview in 0.1fps  out 0.0fps", 0), 0u) << lines_[0];
}

TEST_F(MetricsTest, OtherNeverGoesBelowZeroAndASingleFrameDividesByOne) {
    // lm, skin and metal add up to 14 ms against a 10 ms pipeline, so other is held at 0 instead
    // of −4.
    metrics_.recordProcessed(0.020, stages(0, 0.010, 0, 0, 0.008, 0.004, 0, 0.002));
    clock_ += 1;
    metrics_.recordDelivered();
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("(pipe 10.0 [lm 8.0 skin 4.0 teeth 0.0 metal 2.0 other 0.0]"), std::string::npos)
        << lines_[0];
}

TEST_F(MetricsTest, GapsAreMeasuredAcrossWindowsButNotAcrossAReset) {
    metrics_.recordProcessed(0.01, {});
    clock_ += 1.2;
    metrics_.recordDelivered(); // flushes; the last frame's time stays
    clock_ += 0.3;
    metrics_.recordProcessed(0.01, {});
    clock_ += 1;
    metrics_.recordDelivered();
    ASSERT_EQ(lines_.size(), 2u);
    // Frames processed at 0 s and 1.5 s, with a flush at 1.2 s between them, give a 1500 ms gap.
    EXPECT_NE(lines_[1].find("gap max 1500ms"), std::string::npos) << lines_[1];

    // After reset the last frame's time is forgotten, so the first frame 5 s later opens no gap.
    metrics_.reset();
    clock_ += 5;
    metrics_.recordProcessed(0.01, {});
    clock_ += 1;
    metrics_.recordDelivered();
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_NE(lines_[2].find("gap max 0ms"), std::string::npos) << lines_[2];
}

} // namespace
