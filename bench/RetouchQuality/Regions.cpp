#include "bench/RetouchQuality/Figures.hpp"
#include "bench/RetouchQuality/MeshContours.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

// The measuring regions of a face, built from its mesh: outlines follow the mesh's own contours
// (face oval, eyes, brows, lips, nose base); skin patches are ellipses placed from the eyes, sized
// by the distance between them.
namespace quality {

FaceRegions faceRegions(const pallavorn::FaceMesh& mesh, int width, int height) {
    namespace contours = mesh_contours;
    auto point = [&](int index) { return contours::point(mesh, index); };
    auto points = [&](const std::vector<int>& indices) { return contours::points(mesh, indices); };
    auto closed = [&](const std::vector<int>& indices) {
        auto result = points(indices);
        result.push_back(result.front());
        return result;
    };

    const auto axes = contours::faceAxes(mesh);
    const glm::vec2 rightEye = axes.rightEye, leftEye = axes.leftEye, across = axes.across, down = axes.down;
    const float eyes = axes.eyes;
    auto place = [&](glm::vec2 from, float sideways, float downwards) {
        return from + eyes * (sideways * across + downwards * down);
    };
    auto patch = [&](glm::vec2 centre, float halfWidth, float halfHeight) {
        return ellipse(width, height, centre, eyes * glm::vec2(halfWidth, halfHeight));
    };

    const Mask oval = polygon(width, height, points(contours::faceOval));
    Mask everywhere(width, height);
    everywhere.inside.assign(everywhere.inside.size(), 1);
    const Mask none(width, height);
    FaceRegions regions{oval, everywhere.minus(oval), {}, {}, none, none, none, none,
                        none, none,                   {}, none, none, none, none};

    // Cheeks below the outer half of each eye, clear of the eye bags and the folds; the forehead
    // between the brows' tops and the hairline.
    const glm::vec2 browMiddle = 0.5f * (point(105) + point(334));
    regions.skin.emplace_back("right cheek", patch(place(rightEye, -0.12f, 0.62f), 0.2f, 0.15f));
    regions.skin.emplace_back("left cheek", patch(place(leftEye, 0.12f, 0.62f), 0.2f, 0.15f));
    regions.skin.emplace_back("forehead", patch(place(browMiddle, 0, -0.3f), 0.42f, 0.12f));
    for (auto& [name, mask] : regions.skin) {
        mask = mask.intersected(oval);
    }

    Mask brows(width, height);
    for (const auto* line : {&contours::rightBrowLower, &contours::rightBrowUpper, &contours::leftBrowLower,
                             &contours::leftBrowUpper}) {
        brows |= stroke(width, height, points(*line), 2.5f);
    }
    regions.features.emplace_back("brows", brows);
    Mask lids = stroke(width, height, points(contours::rightEye), 2.0f);
    lids |= stroke(width, height, points(contours::leftEye), 2.0f);
    regions.features.emplace_back("eyelids", lids);
    Mask lipEdges = stroke(width, height, closed(contours::outerLips), 2.0f);
    lipEdges |= stroke(width, height, closed(contours::innerLips), 2.0f);
    regions.features.emplace_back("lips", lipEdges);
    regions.features.emplace_back("nostrils", stroke(width, height, points(contours::noseBase), 3.0f));

    // The folds from the nose's wings to beyond the mouth's corners, `reach` either side of their
    // usual line.
    auto folds = [&](float reach) {
        Mask both = stroke(width, height, {place(point(98), -0.06f, 0.02f), place(point(61), -0.14f, 0.1f)},
                           reach * eyes);
        both |= stroke(width, height, {place(point(327), 0.06f, 0.02f), place(point(291), 0.14f, 0.1f)},
                       reach * eyes);
        return both;
    };
    // Wrinkles: the forehead, beside and below each eye's outer corner, and the folds.
    regions.wrinkles = regions.skin.back().second;
    regions.wrinkles |= patch(place(point(33), -0.12f, 0.14f), 0.09f, 0.12f);
    regions.wrinkles |= patch(place(point(263), 0.12f, 0.14f), 0.09f, 0.12f);
    regions.wrinkles |= folds(0.06f);
    // A broad smile bows the folds out by about a tenth of the eyes' distance, across the cheeks'
    // inner lower edge.
    regions.foldBand = folds(0.12f).intersected(oval);

    // The eye bags just below each lower lid, and the upper cheek below them (above where the
    // lower rim of glasses would be).
    for (const int lowerLid : {145, 374}) {
        regions.underEyes |= patch(place(point(lowerLid), 0, 0.14f), 0.2f, 0.07f);
        regions.upperCheeks |= patch(place(point(lowerLid), 0, 0.3f), 0.2f, 0.06f);
    }

    regions.innerMouth = polygon(width, height, points(contours::innerLips));
    regions.lips = polygon(width, height, points(contours::outerLips)).minus(regions.innerMouth);
    regions.eyes = polygon(width, height, points(contours::rightEye));
    regions.eyes |= polygon(width, height, points(contours::leftEye));
    for (const int centre : {468, 473}) {
        float radius = 0;
        for (int k = 1; k <= 4; ++k) {
            radius += 0.25f * glm::length(point(centre + k) - point(centre));
        }
        regions.irises.push_back({point(centre), radius});
    }
    return regions;
}

namespace {

struct Colour {
    float r, g, b;

    float luma() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
};

// The mean of the 5 x 5 pixels around a pixel for which `counts(x, y)` holds (the pixel itself
// does), so that grain does not decide its label.
template <typename Counts>
Colour meanColour(const graphics::Image& image, int x, int y, Counts counts) {
    Colour sum{0, 0, 0};
    int count = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = std::clamp(x + dx, 0, image.width - 1), py = std::clamp(y + dy, 0, image.height - 1);
            if (counts(px, py)) {
                const auto* p = image.pixel(px, py);
                sum.r += p[0], sum.g += p[1], sum.b += p[2];
                ++count;
            }
        }
    }
    return {sum.r / float(count), sum.g / float(count), sum.b / float(count)};
}

constexpr auto anywhere = [](int, int) { return true; };

// The chromaticity (red and green shares) of a colour.
glm::vec2 chromaticity(const Colour& c) {
    const float total = c.r + c.g + c.b + 1;
    return {c.r / total, c.g / total};
}

// The median of each channel over the region.
Colour medianColour(const graphics::Image& image, const Mask& region) {
    std::vector<float> channels[3];
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (region.at(x, y)) {
                for (int c = 0; c < 3; ++c) {
                    channels[c].push_back(image.pixel(x, y)[c]);
                }
            }
        }
    }
    float median[3] = {128, 128, 128};
    for (int c = 0; c < 3; ++c) {
        if (!channels[c].empty()) {
            auto middle = channels[c].begin() + std::ptrdiff_t(channels[c].size() / 2);
            std::nth_element(channels[c].begin(), middle, channels[c].end());
            median[c] = *middle;
        }
    }
    return {median[0], median[1], median[2]};
}

// The cheeks' skin: its median colour and how far from its chromaticity skin may stray.
struct SkinReference {
    Colour median;
    float chromaLimit;

    bool unlike(const Colour& c) const {
        return c.luma() < 0.5f * median.luma() || glm::length(chromaticity(c) - chromaticity(median)) > chromaLimit;
    }
};

SkinReference skinReference(const graphics::Image& input, const Mask& cheeks) {
    // Skin is what looks like the cheeks: not much darker, and of nearly the same hue.
    const Colour skin = medianColour(input, cheeks);
    // How far the cheeks' own chromaticity strays: skin is what strays no further than most of it.
    std::vector<float> strays;
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            if (cheeks.at(x, y)) {
                strays.push_back(glm::length(chromaticity(meanColour(input, x, y, anywhere)) - chromaticity(skin)));
            }
        }
    }
    std::sort(strays.begin(), strays.end());
    const float stray = strays.empty() ? 0.0f : strays[strays.size() * 9 / 10];
    return {skin, std::max(0.04f, 2.0f * stray)};
}

template <typename Rule>
Mask pixelsWhere(const graphics::Image& input, const Mask& area, Rule rule) {
    Mask result(input.width, input.height);
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            if (area.at(x, y) && rule(meanColour(input, x, y, anywhere))) {
                result.set(x, y);
            }
        }
    }
    return result;
}

} // namespace

Mask unlikeSkin(const graphics::Image& input, const Mask& cheeks, const Mask& area) {
    const auto skin = skinReference(input, cheeks);
    return pixelsWhere(input, area, [&](const Colour& c) { return skin.unlike(c); });
}

void labelFromPhoto(FaceRegions& regions, const graphics::Image& input) {
    const int width = input.width, height = input.height;
    // Teeth are the bright part of the opening nearer in colour to its brightest part (the enamel,
    // white or stained) than to the lips; gums and tongue the part nearer the lips and redder than
    // the enamel. An opening whose brightest part is no paler than the lips shows no teeth.
    const auto luma = lumaOf(input);
    const double bright = lumaQuantile(luma, regions.innerMouth, 0.95);
    Mask brightest(width, height);
    for (std::size_t i = 0; i < luma.values.size(); ++i) {
        brightest.inside[i] = regions.innerMouth.inside[i] && luma.values[i] >= bright;
    }
    const glm::vec2 enamel = chromaticity(medianColour(input, brightest));
    const glm::vec2 lips = chromaticity(medianColour(input, regions.lips));
    const glm::vec2 grey(1.0f / 3, 1.0f / 3);
    const bool teethShow = glm::length(enamel - grey) < glm::length(lips - grey);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!regions.innerMouth.at(x, y)) {
                continue;
            }
            // Only the opening's own pixels: in a thin opening the lips would make up half the
            // window, and teeth beside them would read as gums.
            const Colour c = meanColour(input, x, y, [&](int px, int py) { return regions.innerMouth.at(px, py); });
            const glm::vec2 colour = chromaticity(c);
            const bool nearerEnamel = glm::length(colour - enamel) < glm::length(colour - lips);
            if (teethShow && nearerEnamel && c.luma() >= std::max(60.0, 0.6 * bright)) {
                regions.teeth.set(x, y);
            } else if (!nearerEnamel && colour.x - colour.y > enamel.x - enamel.y && c.luma() >= 50) {
                regions.gums.set(x, y);
            }
        }
    }
    Mask cheeks(width, height);
    for (std::size_t i = 0; i + 1 < regions.skin.size(); ++i) {
        cheeks |= regions.skin[i].second;
    }
    // By colour alone: a rule of texture would take the most detailed skin out of the skin whose
    // detail the figures weigh, and so decide their answer.
    regions.nonSkin = unlikeSkin(input, cheeks, regions.oval);
    // The fine-detail measure reads a pixel's 5 x 5 neighbourhood: a skin pixel beside a fringe,
    // a brow or the edge of the face would count their edges as the skin's own detail. The folds
    // are lines, the wrinkles' to judge: a cheek that reached one would weigh the fold that clear
    // skin leaves as skin detail kept. The band is taken out only here, so that the whole cheeks
    // still give the skin's colour.
    Mask notSkin = regions.nonSkin;
    notSkin |= regions.foldBand;
    notSkin |= regions.outside;
    const Mask nearNotSkin = notSkin.grown(3);
    for (auto& [name, mask] : regions.skin) {
        mask = mask.minus(nearNotSkin);
    }
}

} // namespace quality
