#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/StringFormat.hpp"

#include <gtest/gtest.h>

#include <vector>

TEST(Log, RecordsCarrySubsystemCategoryAndLevel) {
    std::vector<foundation::LogRecord> records;
    foundation::Logger::setSink([&](const foundation::LogRecord& record) { records.push_back(record); });
    const foundation::Logger logger("com.durnvexel.glimsora", "Settings");
    logger.error(foundation::formatString("Failed to write %s: %d", "activity", 5));
    logger.notice("ready");
    foundation::Logger::setSink({});

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.durnvexel.glimsora");
    EXPECT_EQ(records[0].category, "Settings");
    EXPECT_EQ(records[0].level, foundation::LogLevel::error);
    EXPECT_EQ(records[0].message, "Failed to write activity: 5");
    EXPECT_EQ(records[1].level, foundation::LogLevel::notice);
}

TEST(StringFormat, FormatsLongText) {
    const std::string long_text(5000, 'x');
    EXPECT_EQ(foundation::formatString("[%s]", long_text.c_str()).size(), 5002u);
    EXPECT_EQ(foundation::formatString("%.1f", 29.97), "30.0");
}
