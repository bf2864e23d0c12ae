/*
 * Checks the byte layout of RetouchUniforms, which the kernels read by offset. The test builds the
 * block from known geometry and settings and reads each value back at its fixed offset. It covers
 * the frame size, the ROI, both crop transforms, the mouth, the sharpen offsets, several settings
 * and the mirrored flag.
 */
#include "PallavornCore/Retouch/RetouchUniforms.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace pallavorn;

namespace {

template <typename T>
T at(const RetouchUniforms& uniforms, std::size_t offset) {
    T value;
    // memcpy reads a field at any byte offset without aliasing or alignment problems.
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&uniforms) + offset, sizeof(T));
    return value;
}

} // namespace

// The kernels read the block by byte offset; each field must sit where they look for it.
TEST(RetouchUniforms, FieldsSitAtTheirOffsets) {
    FrameGeometry geometry;
    geometry.cropFromFrame = {{0.5f, -0.25f, 10}, {0.25f, 0.5f, -20}};
    geometry.frameFromCrop = {{2, 1, 3}, {-1, 2, 4}};
    geometry.roi = {-5, 7, 300, -1};
    geometry.mouthCenter = {160, 400};
    geometry.mouthOpen = true;
    geometry.sharpenOffsets = {glm::vec2(1, 2), glm::vec2(3, 4), glm::vec2(5, 6), glm::vec2(7, 8)};
    const RetouchSettings settings{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, RetouchTone::warm, 0, 0,
                                   true, false, RetouchDebugMode::off};
    const auto u = RetouchUniforms::make(1920, 1080, geometry, settings, true);

    // Negative ROI components (-5 and -1) are stored as 0, while 7 and 300 are kept.
    const std::pair<std::size_t, std::uint32_t> integers[] = {
        {0, 1920}, {4, 1080}, {8, 320}, {12, 512}, {16, 0}, {20, 7}, {24, 300}, {28, 0},
    };
    for (const auto& [offset, value] : integers) {
        EXPECT_EQ(at<std::uint32_t>(u, offset), value) << "offset " << offset;
    }
    // Each row of a crop transform starts 16 bytes apart (32 and 48, then 64 and 80), the mouth
    // centre sits at 96 and 100, and the last sharpen offset's 8 ends at 140.
    const std::pair<std::size_t, float> floats[] = {
        {32, 0.5f},  {36, -0.25f}, {40, 10},   {48, 0.25f}, {56, -20},  {64, 2},    {80, -1},   {88, 4},
        {96, 160},   {100, 400},   {104, 256}, {108, 1},    {112, 1},   {140, 8},   {144, 0.1f}, {156, 0.4f},
        {168, 0.7f}, {172, 1},     {176, 1},   {180, 0},    {188, 0},
    };
    for (const auto& [offset, value] : floats) {
        EXPECT_EQ(at<float>(u, offset), value) << "offset " << offset;
    }
    // With mirroring off, offset 176 holds 0 instead of the 1 it holds when mirroring is on.
    EXPECT_EQ(at<float>(RetouchUniforms::make(1920, 1080, geometry, settings, false), 176), 0.0f);
}
