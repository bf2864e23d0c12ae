#include "PallavornCore/Retouch/MouthOpeningMask.hpp"
#include "PallavornCore/Retouch/RetouchFieldContract.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace pallavorn;

namespace {

namespace Contract = RetouchFieldContract;

constexpr float pi = 3.14159265f;

// A mouth open as an ellipse of 40 by 12 crop pixels around crop point (160, 380): the inner
// lips' eight points on it, from the image-left corner along the upper lip and back along the
// lower one, as the landmark set orders them.
FrameGeometry openMouth() {
    FrameGeometry geometry;
    geometry.cropPoints.assign(93, glm::vec2(0));
    geometry.mouthCenter = {160, 380};
    for (int i = 0; i < 8; ++i) {
        const float angle = pi + float(i) * pi / 4;
        geometry.cropPoints[std::size_t(60 + i)] = geometry.mouthCenter + glm::vec2(40 * std::cos(angle), 12 * std::sin(angle));
    }
    return geometry;
}

// The same mouth with the mesh's finer contour besides: twenty points on an ellipse of 40 by
// `halfHeight`, from the image-left corner along the lower lip and back along the upper one.
FrameGeometry openMouthWithFineContour(float halfHeight) {
    FrameGeometry geometry = openMouth();
    for (int i = 0; i < 20; ++i) {
        const float angle = pi - float(i) * pi / 10;
        geometry.innerLipContour.push_back(geometry.mouthCenter + glm::vec2(40 * std::cos(angle), halfHeight * std::sin(angle)));
    }
    return geometry;
}

std::vector<float> teethEverywhere(float teeth = 1.0f) {
    std::vector<float> field(std::size_t(Contract::teethFieldWidth) * Contract::teethFieldHeight * Contract::channelCount, teeth);
    return field;
}

// The cell of the mouth crop that shows crop point p (the mouth crop spans 256 crop pixels).
float teethAt(const std::vector<float>& field, const FrameGeometry& geometry, glm::vec2 p, int channel = Contract::teeth) {
    const glm::vec2 cell = (p - geometry.mouthCenter + 128.0f) * 0.5f;
    return field[Contract::valueIndex(Contract::teethFieldWidth, int(cell.x), int(cell.y), channel)];
}

} // namespace

TEST(MouthOpeningMask, TeethStayInsideTheInnerLipContourAndTheCuesAreKept) {
    const auto geometry = openMouth();
    auto field = teethEverywhere();
    keepTeethInsideMouthOpening(field, geometry);
    const struct {
        const char* where;
        glm::vec2 point;
        float least, most;
    } cases[] = {
        {"the opening's middle", {160, 380}, 1, 1},
        {"inside, toward a corner (the contour is round between its points)", {188, 382}, 1, 1},
        {"the upper lip", {160, 364}, 0, 0},
        {"the lower lip", {160, 396}, 0, 0},
        {"beyond a corner", {206, 380}, 0, 0},
        {"the skin below", {160, 440}, 0, 0},
    };
    for (const auto& c : cases) {
        const float teeth = teethAt(field, geometry, c.point);
        EXPECT_GE(teeth, c.least) << c.where;
        EXPECT_LE(teeth, c.most) << c.where;
        EXPECT_EQ(teethAt(field, geometry, c.point, Contract::yellow), 1.0f) << c.where;
    }
}

TEST(MouthOpeningMask, TheFinerContourDecidesWhereItIsGiven) {
    // The lower lip's inner edge lies 8 crop pixels lower on the finer contour than on the
    // eight-point one: the teeth it shows there are kept.
    const glm::vec2 betweenTheContours{160, 396};
    auto coarse = teethEverywhere();
    keepTeethInsideMouthOpening(coarse, openMouth());
    EXPECT_EQ(teethAt(coarse, openMouth(), betweenTheContours), 0.0f);

    const auto fine = openMouthWithFineContour(20);
    auto field = teethEverywhere();
    keepTeethInsideMouthOpening(field, fine);
    EXPECT_EQ(teethAt(field, fine, betweenTheContours), 1.0f);
    EXPECT_EQ(teethAt(field, fine, {160, 406}), 0.0f) << "the lower lip";
}

TEST(MouthOpeningMask, OnlyTeethTheModelIsSureOfReachJustPastTheContour) {
    // The contour's lowest point is (160, 392); the cell of crop point (161, 393) lies a pixel past it.
    const glm::vec2 pastTheContour{160, 393};
    const struct {
        const char* what;
        float model;
        glm::vec2 point;
        float least, most;
    } cases[] = {
        {"sure teeth a pixel past the contour, fading", 1.0f, pastTheContour, 0.2f, 0.8f},
        {"unsure teeth a pixel past the contour", 0.5f, pastTheContour, 0, 0},
        {"sure teeth well past the contour", 1.0f, {160, 398}, 0, 0},
        {"teeth inside are never raised above the model's amount", 0.9f, {160, 380}, 0.9f, 0.9f},
        {"nor a pixel inside the contour", 0.9f, {160, 389}, 0, 0.9f},
    };
    for (const auto& c : cases) {
        auto field = teethEverywhere(c.model);
        keepTeethInsideMouthOpening(field, openMouth());
        const float teeth = teethAt(field, openMouth(), c.point);
        EXPECT_GE(teeth, c.least) << c.what;
        EXPECT_LE(teeth, c.most) << c.what;
    }
}

TEST(MouthOpeningMask, AFieldOfAnotherSizeOrTooFewLandmarksIsLeftAlone) {
    std::vector<float> small(16, 1.0f);
    keepTeethInsideMouthOpening(small, openMouth());
    EXPECT_EQ(small, std::vector<float>(16, 1.0f));

    auto field = teethEverywhere();
    FrameGeometry noLandmarks = openMouth();
    noLandmarks.cropPoints.resize(40);
    keepTeethInsideMouthOpening(field, noLandmarks);
    EXPECT_EQ(field, teethEverywhere());
}
