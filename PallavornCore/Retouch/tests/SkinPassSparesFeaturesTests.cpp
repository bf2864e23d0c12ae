// The skin pass on a painted face crop, with every amount of the skin field at full strength
// everywhere: what the pass must leave alone stays as it was even where the field asks for the
// most, and what it must do still shows.
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"
#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"
#include "Platform/Compute/TextureCache.hpp"

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

using namespace pallavorn;
using namespace retouch_test;

namespace {

using Rgb = std::array<int, 3>;

constexpr Rgb cheekSkin{210, 160, 130};
// Shade under the eyes is darker and redder than the cheek, as in photos.
constexpr Rgb shadow{150, 95, 70};
constexpr Rgb eyeWhite{230, 228, 222}, iris{120, 75, 45}, pupil{25, 20, 20};
constexpr Rgb lidLine{90, 55, 40}, lash{60, 40, 35};
// A light-brown fringe: soft strands with darker gaps between them, both yellower than the skin.
constexpr Rgb strand{175, 125, 68}, strandGap{150, 104, 56};
// A forehead line: darker and redder than the skin beside it.
constexpr Rgb foreheadLine{185, 133, 110};

// A brow: dark hairs 3 px apart over the skin, as a camera shows them.
constexpr Rgb browHair{80, 55, 40};

enum class Part : std::uint8_t { skin, underEyeShadow, eye, lidLine, lash, fringe, foreheadLine, brow };

double luma(const Rgb& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// Chroma in levels (BT.601 on encoded values).
double chroma(const Rgb& c) {
    const double y = luma(c);
    return std::hypot((c[2] - y) * 0.564, (c[0] - y) * 0.713);
}

bool insidePolygon(std::span<const glm::vec2> points, glm::vec2 p) {
    bool inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const glm::vec2 a = points[i], b = points[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// A 320 x 512 face crop of skin with grain, painted where the geometry puts each eye: the
// eye (white, iris, pupil), a lid line of 2 px around it, lashes of 4 px below that every 4 px,
// and a soft shadow below the lashes, clear of the upper cheek; and each brow, 10 px deep below
// the brow line the landmarks mark (its upper edge), two thirds of the way down to this face's
// upper lids.
struct PaintedCrop {
    graphics::Image image{RetouchGeometry::cropWidth, RetouchGeometry::cropHeight,
                          std::vector<std::uint8_t>(std::size_t(RetouchGeometry::cropWidth) * RetouchGeometry::cropHeight * 4)};
    std::vector<Part> parts = std::vector<Part>(image.rgba.size() / 4, Part::skin);

    Part part(int x, int y) const { return parts[std::size_t(y) * std::size_t(image.width) + std::size_t(x)]; }
};

Rgb colourAt(const graphics::Image& image, int x, int y) {
    const auto* p = image.pixel(x, y);
    return {p[0], p[1], p[2]};
}

PaintedCrop paintedCrop(const FrameGeometry& geometry) {
    PaintedCrop crop;
    const auto set = [&](int x, int y, Rgb c, Part part) {
        auto* p = crop.image.pixel(x, y);
        std::copy(c.begin(), c.end(), p);
        p[3] = 255;
        crop.parts[std::size_t(y) * std::size_t(crop.image.width) + std::size_t(x)] = part;
    };
    for (int y = 0; y < crop.image.height; ++y) {
        for (int x = 0; x < crop.image.width; ++x) {
            // Grain of 2 x 2 pixels, as coarse as the pass's own measure of the skin's texture.
            const int grain = int((unsigned(x / 2) * 73856093u ^ unsigned(y / 2) * 19349663u) % 9u) - 4;
            set(x, y, {cheekSkin[0] + grain, cheekSkin[1] + grain, cheekSkin[2] + grain}, Part::skin);
        }
    }
    // The fringe: strands 6 px apart, slanting down over the top of the forehead, their tips
    // ragged, as soft as a camera shows them; a forehead line of 2 px below them.
    for (int y = 180; y < 200; ++y) {
        for (int x = 60; x < 260; ++x) {
            if (y < 188 + (x * 7) % 13) {
                const float across = 0.5f + 0.5f * std::sin(float(x + y / 3) * 2.0f * 3.14159265f / 6.0f);
                Rgb hair;
                for (std::size_t c = 0; c < 3; ++c) {
                    hair[c] = int(std::lround(float(strandGap[c]) + across * float(strand[c] - strandGap[c])));
                }
                set(x, y, hair, Part::fringe);
            }
        }
    }
    for (int y = 208; y < 210; ++y) {
        for (int x = 110; x < 210; ++x) {
            set(x, y, foreheadLine, Part::foreheadLine);
        }
    }
    for (const int first : {17, 22}) {
        for (int i = first; i < first + 4; ++i) {
            const glm::vec2 from = geometry.cropPoints[std::size_t(i)], to = geometry.cropPoints[std::size_t(i + 1)];
            for (int x = int(std::ceil(from.x)); x < int(std::ceil(to.x)); ++x) {
                const float top = from.y + (to.y - from.y) * (float(x) - from.x) / (to.x - from.x);
                for (int y = int(std::lround(top)); y < int(std::lround(top)) + 10; ++y) {
                    set(x, y, (x + y) % 3 == 0 ? colourAt(crop.image, x, y) : browHair, Part::brow);
                }
            }
        }
    }
    for (const auto& indices : {RetouchGeometry::leftEyeIndices, RetouchGeometry::rightEyeIndices}) {
        std::vector<glm::vec2> outline;
        for (const int index : indices) {
            outline.push_back(geometry.cropPoints[std::size_t(index)]);
        }
        glm::vec2 centre(0);
        for (const auto& point : outline) {
            centre += point / float(outline.size());
        }
        float bottom = centre.y;
        for (const auto& point : outline) {
            bottom = std::max(bottom, point.y);
        }
        for (int y = int(centre.y) - 20; y < int(bottom) + 40; ++y) {
            for (int x = int(centre.x) - 40; x < int(centre.x) + 40; ++x) {
                const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                const float fromCentre = glm::length(p - centre);
                // The lower part of the outline, moved down: the lid line and the lashes follow it.
                const auto below = [&](float by) { return !insidePolygon(outline, p - glm::vec2(0, by)); };
                if (insidePolygon(outline, p)) {
                    set(x, y, fromCentre < 4 ? pupil : fromCentre < 9 ? iris : eyeWhite, Part::eye);
                } else if (!below(2) || (p.y < centre.y && insidePolygon(outline, p + glm::vec2(0, 2)))) {
                    set(x, y, lidLine, Part::lidLine);
                } else if (p.y > centre.y && !below(6) && x % 4 == 0) {
                    set(x, y, lash, Part::lash);
                } else if (p.y > centre.y && !below(6)) {
                    continue;
                } else {
                    // A soft ellipse of shade below the lashes.
                    const glm::vec2 shade((p.x - centre.x) / 28.0f, (p.y - (bottom + 18.0f)) / 10.0f);
                    const float weight = std::clamp(1.5f - glm::length(shade), 0.0f, 1.0f);
                    if (weight > 0 && p.y > bottom + 6.0f) {
                        Rgb shaded = colourAt(crop.image, x, y);
                        for (std::size_t c = 0; c < 3; ++c) {
                            shaded[c] += int(std::lround(weight * float(shadow[c] - cheekSkin[c])));
                        }
                        set(x, y, shaded, weight > 0.5f ? Part::underEyeShadow : Part::skin);
                    }
                }
            }
        }
    }
    return crop;
}

// Every cell of the skin field with the same amounts.
std::vector<float> uniformField(std::array<float, 4> amounts) {
    std::vector<float> field(skinFieldValueCount);
    for (std::size_t i = 0; i < field.size(); ++i) {
        field[i] = amounts[i % 4];
    }
    return field;
}

// The skin pass's output for the painted crop of the test portrait's geometry.
graphics::Image skinPass(const PaintedCrop& crop, const FrameGeometry& geometry, const RetouchSettings& settings,
                         const std::vector<float>& field) {
    GpuRetouchRenderer renderer(RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::fused, false, false));
    const auto pixels = graphics::makeBGRAPixelBuffer(crop.image);
    const auto cropTexture = gpu::TextureCache::create(gpu::Device::systemDefault())
                                 .cache->makeTexture(pixels, gpu::PixelFormat::bgra8Unorm, crop.image.width, crop.image.height)
                                 .texture;
    const unsigned usage = gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite;
    const auto mouth = renderer.makeTexture(gpu::TextureDescriptor{gpu::PixelFormat::bgra8Unorm, 128, 128, usage});
    RenderTraceCollector trace;
    renderer.render(graceHopperFrame(), nullptr, cropTexture, nullptr, mouth, geometry, settings, field, std::nullopt,
                    std::nullopt, &trace);
    return readTexture(trace.skinComposite);
}

int largestChange(const Rgb& a, const Rgb& b) {
    int largest = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        largest = std::max(largest, std::abs(a[c] - b[c]));
    }
    return largest;
}

class SkinPassSparesFeatures : public testing::Test {
protected:
    const FrameGeometry geometry = RetouchGeometry::buildFrameGeometry(graceHopperFace(), 512, 600, std::nullopt);
    const PaintedCrop crop = paintedCrop(geometry);
};

// Eye bags at full strength lift the shadow most of the way to the cheek, toward the cheek's own
// colour: no lifted pixel ends more saturated than both the shadow was and the cheek is. The eye,
// the lid line and the lashes keep their colours.
TEST_F(SkinPassSparesFeatures, EyeBagsLiftTheShadowTowardTheCheekAndLeaveTheEyeAlone) {
    auto settings = neutralSettings();
    settings.eyeBags = 1;
    const auto output = skinPass(crop, geometry, settings, uniformField({0, 1, 0, 0}));

    double gapBefore = 0, gapAfter = 0;
    int shaded = 0, kept = 0, largestKeptChange = 0, oversaturated = 0;
    for (int y = 0; y < crop.image.height; ++y) {
        for (int x = 0; x < crop.image.width; ++x) {
            const Rgb before = colourAt(crop.image, x, y), after = colourAt(output, x, y);
            switch (crop.part(x, y)) {
            case Part::underEyeShadow:
                gapBefore += luma(cheekSkin) - luma(before);
                gapAfter += luma(cheekSkin) - luma(after);
                oversaturated += chroma(after) > std::max(chroma(before), chroma(cheekSkin)) + 1.0;
                ++shaded;
                break;
            case Part::eye:
            case Part::lidLine:
            case Part::lash:
                largestKeptChange = std::max(largestKeptChange, largestChange(before, after));
                ++kept;
                break;
            default:
                break;
            }
        }
    }
    ASSERT_GT(shaded, 500);
    ASSERT_GT(kept, 500);
    EXPECT_LE(gapAfter, 0.5 * gapBefore);
    EXPECT_EQ(oversaturated, 0) << "of " << shaded << " shaded pixels";
    EXPECT_LE(largestKeptChange, 3);
}

// No skin setting at full strength, where the field asks for the most, moves the eye, the lid
// lines and lashes or a hair of the brows.
TEST_F(SkinPassSparesFeatures, EverySkinSettingLeavesTheEyesAndBrowsAlone) {
    struct Case {
        const char* name;
        float RetouchSettings::*setting;
        std::array<float, 4> field;
    };
    const Case cases[] = {{"clear skin", &RetouchSettings::clearSkin, {1, 0, 0, 0}},
                          {"eye bags", &RetouchSettings::eyeBags, {0, 1, 0, 0}},
                          {"wrinkles", &RetouchSettings::wrinkles, {0, 0, 1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = neutralSettings();
        settings.*c.setting = 1;
        const auto output = skinPass(crop, geometry, settings, uniformField(c.field));
        int eyes = 0, brows = 0, largestEyeChange = 0, largestBrowChange = 0;
        for (int y = 0; y < crop.image.height; ++y) {
            for (int x = 0; x < crop.image.width; ++x) {
                const int change = largestChange(colourAt(crop.image, x, y), colourAt(output, x, y));
                const Part part = crop.part(x, y);
                if (part == Part::eye || part == Part::lidLine || part == Part::lash) {
                    largestEyeChange = std::max(largestEyeChange, change);
                    ++eyes;
                } else if (part == Part::brow) {
                    largestBrowChange = std::max(largestBrowChange, change);
                    ++brows;
                }
            }
        }
        ASSERT_GT(eyes, 500);
        ASSERT_GT(brows, 1000);
        EXPECT_LE(largestEyeChange, 3);
        EXPECT_LE(largestBrowChange, 3);
    }
}

// Wrinkles fill a forehead line in part at every strength the look uses, and leave every strand of
// a light-brown fringe as it was: its gaps are not lines in the skin.
TEST_F(SkinPassSparesFeatures, WrinklesFillLinesAndLeaveTheFringeAlone) {
    for (const float strength : {0.65f, 1.0f}) {
        SCOPED_TRACE(strength);
        auto settings = neutralSettings();
        settings.wrinkles = strength;
        const auto output = skinPass(crop, geometry, settings, uniformField({0, 0, strength, strength}));
        double lineDepthBefore = 0, lineDepthAfter = 0;
        int fringe = 0, largestFringeChange = 0;
        for (int y = 0; y < crop.image.height; ++y) {
            for (int x = 0; x < crop.image.width; ++x) {
                const Rgb before = colourAt(crop.image, x, y), after = colourAt(output, x, y);
                if (crop.part(x, y) == Part::fringe) {
                    largestFringeChange = std::max(largestFringeChange, largestChange(before, after));
                    ++fringe;
                } else if (crop.part(x, y) == Part::foreheadLine) {
                    lineDepthBefore += luma(cheekSkin) - luma(before);
                    lineDepthAfter += luma(cheekSkin) - luma(after);
                }
            }
        }
        ASSERT_GT(fringe, 2000);
        EXPECT_LE(lineDepthAfter, 0.7 * lineDepthBefore);
        EXPECT_LE(largestFringeChange, 3);
    }
}

} // namespace
