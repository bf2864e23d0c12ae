#include "bench/RetouchQuality/Figures.hpp"

#include <gtest/gtest.h>

using namespace quality;

namespace {

constexpr int width = 120, height = 80;

Mask rectangle(int left, int top, int right, int bottom) {
    Mask mask(width, height);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            mask.set(x, y);
        }
    }
    return mask;
}

struct Mouth {
    FaceRegions regions;
    graphics::Image frame;
};

// A face of skin colour with lips around an opening whose upper half shows teeth and lower half
// gums; the whole frame is the face.
Mouth paintedMouth(std::array<std::uint8_t, 3> teeth, std::array<std::uint8_t, 3> gums,
                   std::array<std::uint8_t, 3> lips = {170, 80, 80}, int openingBottom = 52) {
    const Mask none(width, height);
    const Mask all = rectangle(0, 0, width, height);
    const Mask opening = rectangle(40, 38, 80, openingBottom);
    Mouth mouth{FaceRegions{all, none, {}, {}, none, none, none, none, none, none, {}, none, none, none, none},
                graphics::Image{width, height, std::vector<std::uint8_t>(width * height * 4, 255)}};
    mouth.regions.skin = {{"right cheek", rectangle(4, 4, 30, 30)},
                          {"left cheek", rectangle(90, 4, 116, 30)},
                          {"forehead", rectangle(40, 4, 80, 20)}};
    mouth.regions.innerMouth = opening;
    mouth.regions.lips = rectangle(30, 30, 90, 60).minus(opening);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<std::uint8_t, 3> colour{200, 150, 120};
            if (mouth.regions.lips.at(x, y)) {
                colour = lips;
            } else if (opening.at(x, y)) {
                colour = y < 45 ? teeth : gums;
            }
            std::copy(colour.begin(), colour.end(), mouth.frame.pixel(x, y));
        }
    }
    return mouth;
}

double shareOf(const Mask& labelled, const Mask& painted) {
    return double(labelled.intersected(painted).count()) / double(painted.count());
}

// Teeth are told from gums by the mouth's own colours, whatever the light does to the enamel.
TEST(TeethLabelTest, TeethStainedOrangeInWarmLightAreTeethAndPinkGumsAreGums) {
    auto mouth = paintedMouth({240, 170, 90}, {190, 90, 100});
    labelFromPhoto(mouth.regions, mouth.frame);

    // Clear of the 5 x 5 mean's reach across the border between teeth and gums.
    const auto teeth = rectangle(42, 38, 78, 43), gums = rectangle(42, 47, 78, 52);
    EXPECT_GE(shareOf(mouth.regions.teeth, teeth), 0.9);
    EXPECT_GE(shareOf(mouth.regions.gums, gums), 0.9);
    EXPECT_EQ(mouth.regions.teeth.intersected(gums).count(), 0u);
}

// An opening whose brightest part is no paler than the lips (a tongue in the light) shows no teeth.
TEST(TeethLabelTest, AnOpeningNoPalerThanTheLipsShowsNoTeeth) {
    auto mouth = paintedMouth({230, 100, 100}, {190, 90, 100});
    labelFromPhoto(mouth.regions, mouth.frame);

    EXPECT_EQ(mouth.regions.teeth.count(), 0u);
}

// A smile that opens on a thin line of teeth (a small face in the frame): a tooth two rows from
// the lips is still a tooth, whatever the lips' colour does to the pixels around it.
TEST(TeethLabelTest, TeethOfAThinOpeningAreTeethUpToTheLips) {
    const int openingBottom = 42;
    auto mouth = paintedMouth({205, 180, 165}, {190, 90, 100}, {185, 125, 110}, openingBottom);
    labelFromPhoto(mouth.regions, mouth.frame);

    EXPECT_EQ(mouth.regions.teeth.count(), mouth.regions.innerMouth.count());
    EXPECT_EQ(mouth.regions.gums.count(), 0u);
}

} // namespace
