#pragma once

#include "Platform/Graphics/Image.hpp"

#include <glm/vec2.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

// An open mouth painted over the Grace Hopper photo (graceHopperPhotoPath, 512 x 600), with the
// inner lips' landmarks moved to its edges, for the teeth model and pass.

// What a painted photo pixel shows.
enum class PortraitLabel : std::uint8_t { none, teeth, gums, opening };

// How the open mouth is painted: the teeth's colour (RGB) and whether a band of gum shows above
// the upper teeth.
struct MouthPaint {
    std::array<std::uint8_t, 3> teeth{226, 214, 178};
    bool gums = false;
};

namespace painted_mouth {

// Inner lips (60-67) around the painted opening, in photo pixels.
inline void openInnerLips(std::vector<glm::vec2>& points) {
    const glm::vec2 innerLips[8] = {{232, 279}, {252, 274}, {264, 273.5f}, {277, 274},
                                    {300, 279}, {277, 287}, {264, 288},    {252, 287}};
    std::copy(std::begin(innerLips), std::end(innerLips), points.begin() + 60);
}

// A dark mouth opening between the inner lips with a row of upper teeth (slightly yellow unless
// told otherwise; gaps every 8 pixels) and a glimpse of the lower ones; each painted photo pixel
// is labelled.
inline void paintOpenMouth(graphics::Image& photo, std::vector<PortraitLabel>& labels, const MouthPaint& paint) {
    const glm::vec2 centre(265, 281), radius(34, 8.5f);
    for (int y = 271; y <= 290; ++y) {
        for (int x = 230; x <= 300; ++x) {
            const glm::vec2 d = (glm::vec2(x, y) - centre) / radius;
            if (d.x * d.x + d.y * d.y > 1) {
                continue;
            }
            std::uint8_t* pixel = photo.pixel(x, y);
            auto& label = labels[std::size_t(y) * std::size_t(photo.width) + std::size_t(x)];
            const bool upperTeeth = y <= 279 && std::abs(x - 265) < 26;
            const bool lowerTeeth = y >= 286 && std::abs(x - 265) < 18;
            const bool gap = (x - 261) % 8 == 0;
            if (paint.gums && upperTeeth && y <= 274) {
                pixel[0] = 196, pixel[1] = 104, pixel[2] = 112;
                label = PortraitLabel::gums;
            } else if ((upperTeeth || lowerTeeth) && !gap) {
                std::copy(paint.teeth.begin(), paint.teeth.end(), pixel);
                label = PortraitLabel::teeth;
            } else {
                pixel[0] = 62, pixel[1] = 24, pixel[2] = 26;
                label = PortraitLabel::opening;
            }
        }
    }
}

} // namespace painted_mouth
