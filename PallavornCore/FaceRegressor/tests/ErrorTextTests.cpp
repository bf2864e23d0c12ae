/*
 * Checks the text helpers used in error descriptions. Floats must print in the shortest form that
 * reads back to the same float, and integer lists must print in brackets.
 */
#include "PallavornCore/FaceRegressor/ErrorText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;

TEST(ErrorText, FloatsInTheirShortestRoundTripForm) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.35f, "1.35"},
        {1, "1"},
        {0, "0"},
        {-0.5f, "-0.5"},
        {0.1f, "0.1"},
        {45.375f, "45.375"},
        {1e-7f, "1e-07"},
        {16777216, "16777216"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::nanf(""), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortestFloatText(c.value), c.text);
        // Infinity and NaN are left out of the round trip, since NaN never equals itself and the
        // text for both is already checked above.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::stof(shortestFloatText(c.value)), c.value) << c.text;
        }
    }
}

TEST(ErrorText, IntegerLists) {
    // An empty list still prints its brackets.
    EXPECT_EQ(integerListText({}), "[]");
    EXPECT_EQ(integerListText({19968}), "[19968]");
    EXPECT_EQ(integerListText({1, 8, 8, 312}), "[1, 8, 8, 312]");
    EXPECT_EQ(integerListText({-1, 0}), "[-1, 0]");
}
