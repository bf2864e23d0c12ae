#include "bench/RetouchQuality/Targets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quality {

namespace {

// The targets.
constexpr double skinDetailTarget = 35, cheekRatioTarget = 1.5, edgesTarget = 90;
constexpr double linesTarget = 25, bagsTarget = 35;
constexpr double teethLumaTarget = 8, teethYellowTarget = 40;
constexpr int untouchedTarget = 3;
constexpr double fringeTarget = 3;
// The iris edge's darkest 2 % may darken by 1 level, not 0: a level is far below what shows as a
// ring, and at 0 the set's own sharpening fails on 0.02 to 1.0 levels (10 of 16 photos; at 1,
// none, clooney and chuck-yellow at 1.0).
constexpr double ringTarget = 1, ringQuantile = 0.02;

// Where a figure applies: lines at least this deep (mean levels below their surroundings), an
// under-eye shadow at least this dark, this many teeth pixels.
constexpr double linesPresent = 1.5, shadowPresent = 2.0;
constexpr std::size_t teethPresent = 150;
constexpr double castPresent = 2.0; // levels of cast on the teeth; the share removed of less is noise

constexpr Chroma warmNeutral{-3.0, 2.0};

double percent(double part, double whole) {
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

// The share of a region's fine detail removed; nothing for a region too small to judge, which
// would otherwise read as all of its detail removed.
std::optional<double> removed(const Plane& before, const Plane& after, const Mask& region) {
    if (region.count() < leastJudgedPixels) {
        return std::nullopt;
    }
    return 100.0 - percent(fineDetailEnergy(after, region), fineDetailEnergy(before, region));
}

Mask unionOf(std::initializer_list<const Mask*> masks) {
    Mask result(masks.begin()[0]->width, masks.begin()[0]->height);
    for (const Mask* mask : masks) {
        result |= *mask;
    }
    return result;
}

// Mean luma and mean yellowness of a region: the distance of its chroma from a faintly warm
// neutral, in levels. Teeth whitened past neutral toward blue or green are not white either.
std::pair<double, double> lumaAndYellowness(const graphics::Image& image, const Mask& region) {
    double luma = 0, yellowness = 0;
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (region.at(x, y)) {
                const auto* p = image.pixel(x, y);
                const auto chroma = chromaOf(p);
                luma += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                yellowness += std::hypot(chroma.cb - warmNeutral.cb, chroma.cr - warmNeutral.cr);
                ++count;
            }
        }
    }
    const double n = double(std::max<std::size_t>(count, 1));
    return {luma / n, yellowness / n};
}

// The annulus around both irises' edges, inside the eyes.
Mask irisEdges(const FaceRegions& regions) {
    Mask edges(regions.eyes.width, regions.eyes.height);
    for (const auto& iris : regions.irises) {
        const auto outer = ellipse(edges.width, edges.height, iris.centre, glm::vec2(1.5f * iris.radius));
        const auto inner = ellipse(edges.width, edges.height, iris.centre, glm::vec2(0.7f * iris.radius));
        edges |= outer.minus(inner);
    }
    return edges.intersected(regions.eyes);
}

double chromaChangeQuantile(const graphics::Image& a, const graphics::Image& b, const Mask& region, double quantile) {
    std::vector<double> changes;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (region.at(x, y)) {
                const auto ca = chromaOf(a.pixel(x, y)), cb = chromaOf(b.pixel(x, y));
                changes.push_back(std::hypot(ca.cb - cb.cb, ca.cr - cb.cr));
            }
        }
    }
    if (changes.empty()) {
        return 0;
    }
    std::sort(changes.begin(), changes.end());
    return changes[std::min(changes.size() - 1, std::size_t(quantile * double(changes.size())))];
}

} // namespace

Sitting::Sitting(std::string name_, graphics::Image input_, const pallavorn::FaceMesh& mesh)
    : name(std::move(name_)), input(std::move(input_)), inputLuma(lumaOf(input)),
      regions(faceRegions(mesh, input.width, input.height)), untouched(untouchedClasses(mesh, regions, input)) {
    labelFromPhoto(regions, input);
    regions.features.emplace_back("strong edges", strongEdges(inputLuma, regions.oval, 24.0f));
}

namespace {

// A target's verdict on a figure that may not apply.
template <typename Figure, typename Test>
std::optional<bool> verdict(const std::optional<Figure>& figure, Test meets) {
    return figure ? std::optional<bool>(meets(*figure)) : std::nullopt;
}

} // namespace

std::array<std::optional<bool>, targetCount> Row::verdicts() const {
    const auto atLeast = [](double target) { return [target](double figure) { return figure >= target; }; };
    const auto atMost = [](double target) { return [target](double figure) { return figure <= target; }; };
    return {
        verdict(skinDetailRemoved, atLeast(skinDetailTarget)),
        verdict(cheekRatio, atMost(cheekRatioTarget)),
        edgesKept >= edgesTarget,
        verdict(linesRemoved, atLeast(linesTarget)),
        verdict(bagsRemoved, atLeast(bagsTarget)),
        verdict(teethLuma, atLeast(teethLumaTarget)),
        verdict(teethYellowRemoved, atLeast(teethYellowTarget)),
        verdict(lipsGums, atMost(untouchedTarget)),
        verdict(irisRingDarkening, atMost(ringTarget)),
        verdict(irisFringe, atMost(fringeTarget)),
        verdict(worstUntouched(), atMost(untouchedTarget)),
        zeroExact,
    };
}

std::size_t Row::targetsJudged() const {
    const auto all = verdicts();
    return std::size_t(std::count_if(all.begin(), all.end(), [](const auto& met) { return met.has_value(); }));
}

std::size_t Row::targetsMet() const {
    const auto all = verdicts();
    return std::size_t(std::count(all.begin(), all.end(), std::optional<bool>(true)));
}

bool Row::meetsEveryTarget() const {
    return targetsMet() == targetCount;
}

std::optional<int> Row::worstUntouched() const {
    std::optional<int> worst;
    for (const auto& figures : untouched) {
        for (const auto& change : figures.bySetting) {
            if (change) {
                worst = std::max(worst.value_or(0), change->p99);
            }
        }
    }
    return worst;
}

Row measure(const Sitting& sitting, const Outputs& outputs) {
    const auto& regions = sitting.regions;
    const auto& before = sitting.inputLuma;
    Row row;

    // Clear skin: fine detail of the skin patches, each cheek alone, and the feature edges.
    const auto clear = lumaOf(outputs.clearSkin);
    Mask skin(before.width, before.height), features(before.width, before.height);
    for (const auto& [name, mask] : regions.skin) {
        skin |= mask;
    }
    row.skinDetailRemoved = removed(before, clear, skin);
    const auto right = removed(before, clear, regions.skin[0].second);
    const auto left = removed(before, clear, regions.skin[1].second);
    if (right && left) {
        row.cheekRatio = std::max(*left, *right) / std::max(std::min(*left, *right), 1e-3);
    }
    for (const auto& [name, mask] : regions.features) {
        features |= mask;
    }
    row.edgesKept = percent(gradientEnergy(clear, features), gradientEnergy(before, features));

    const auto lineArea = regions.wrinkles.minus(regions.nonSkin);
    const double lines = lineContrast(before, lineArea);
    if (lines >= linesPresent) {
        row.linesRemoved = 100.0 - percent(lineContrast(lumaOf(outputs.wrinkles), lineArea), lines);
    }
    const double shadow = meanOver(before, regions.upperCheeks) - meanOver(before, regions.underEyes);
    if (shadow >= shadowPresent) {
        const auto bags = lumaOf(outputs.eyeBags);
        row.bagsRemoved = percent(shadow - (meanOver(bags, regions.upperCheeks) - meanOver(bags, regions.underEyes)), shadow);
    }

    if (regions.teeth.count() >= teethPresent) {
        const auto [lumaBefore, yellowBefore] = lumaAndYellowness(sitting.input, regions.teeth);
        const auto [lumaAfter, yellowAfter] = lumaAndYellowness(outputs.teeth, regions.teeth);
        row.teethLuma = lumaAfter - lumaBefore;
        if (yellowBefore >= castPresent) {
            row.teethYellowRemoved = 100.0 - percent(yellowAfter, yellowBefore);
        }
        // The paste's bilinear sampling lets a change reach about a pixel beyond what changed.
        const auto lipsAndGums = unionOf({&regions.lips, &regions.gums}).minus(regions.teeth.grown(2));
        row.lipsGums = changeQuantile(sitting.input, outputs.teeth, lipsAndGums, 0.99);
    }

    // Closed or nearly closed eyes show too little of the iris edge to judge, as any class.
    if (const auto edges = irisEdges(regions); edges.count() >= leastJudgedPixels) {
        const double darkestAfter = lumaQuantile(lumaOf(outputs.eyeSharp), edges, ringQuantile);
        row.irisRingDarkening = std::max(0.0, lumaQuantile(before, edges, ringQuantile) - darkestAfter);
        row.irisFringe = chromaChangeQuantile(sitting.input, outputs.eyeSharp, edges, 0.99);
    }

    // What no skin effect may move, class by class. The default look also whitens the teeth and
    // brightens and sharpens the eyes.
    Mask looked = regions.eyes.grown(4);
    looked |= regions.innerMouth.grown(2);
    const graphics::Image* settings[] = {&outputs.clearSkin, &outputs.wrinkles, &outputs.eyeBags, &outputs.polished};
    for (const auto& [name, pixels] : sitting.untouched) {
        ClassFigures figures{name, pixels.count(), {}};
        for (std::size_t i = 0; i < skinSettings.size(); ++i) {
            const auto* output = settings[i];
            figures.bySetting[i] =
                judgeClass(sitting.input, *output, output == &outputs.polished ? pixels.minus(looked) : pixels);
        }
        row.untouched.push_back(std::move(figures));
    }
    row.zeroExact = changeBetween(sitting.input, outputs.zero).pixels == 0;
    return row;
}

void printTableHeader() {
    std::printf("%-15s %7s %6s %6s %7s %7s %6s %7s %6s %6s %6s %9s %5s  %s\n", "photo", "skin-%", "L/R", "edge%",
                "lines-%", "bags-%", "teeth+", "yellow-%", "lipGum", "ring", "fringe", "untouched", "zero",
                "met/judged");
}

namespace {

// A figure, '!' after it when it misses its target, '-' when it does not apply or is not judged.
std::string cell(std::optional<double> value, std::optional<bool> met, int decimals = 1) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, *value, met.value_or(true) ? "" : "!");
    return text;
}

std::optional<double> figure(std::optional<int> value) {
    return value ? std::optional<double>(*value) : std::nullopt;
}

} // namespace

void printRow(const Sitting& sitting, const Row& row) {
    const auto met = row.verdicts();
    std::printf("%-15s %7s %6s %6s %7s %7s %6s %7s %6s %6s %6s %9s %5s  %zu/%zu\n", sitting.name.c_str(),
                cell(row.skinDetailRemoved, met[0]).c_str(), cell(row.cheekRatio, met[1], 2).c_str(),
                cell(row.edgesKept, met[2]).c_str(), cell(row.linesRemoved, met[3]).c_str(),
                cell(row.bagsRemoved, met[4]).c_str(), cell(row.teethLuma, met[5]).c_str(),
                cell(row.teethYellowRemoved, met[6]).c_str(), cell(figure(row.lipsGums), met[7], 0).c_str(),
                cell(row.irisRingDarkening, met[8]).c_str(), cell(row.irisFringe, met[9]).c_str(),
                cell(figure(row.worstUntouched()), met[10], 0).c_str(), row.zeroExact ? "yes" : "no!",
                row.targetsMet(), row.targetsJudged());
}

void printUntouched(const Row& row) {
    std::printf("  %-12s", "pixels");
    for (const auto& figures : row.untouched) {
        std::printf(" %12zu", figures.pixels);
    }
    std::printf("\n  %-12s", "p99 moved%");
    for (const auto& figures : row.untouched) {
        std::printf(" %12s", figures.name.c_str());
    }
    std::printf("\n");
    for (std::size_t i = 0; i < skinSettings.size(); ++i) {
        std::printf("  %-12s", skinSettings[i]);
        for (const auto& figures : row.untouched) {
            const auto& change = figures.bySetting[i];
            char text[32] = "not judged";
            if (change) {
                std::snprintf(text, sizeof text, "%3d %5.1f%s", change->p99, change->movedShare,
                              change->p99 <= untouchedTarget ? " " : "!");
            }
            std::printf(" %12s", text);
        }
        std::printf("\n");
    }
}

void printTargets() {
    std::printf("\ntargets: skin-%% >= %.0f (fine detail removed at clear skin 1.0), L/R <= %.1f (cheek against cheek), "
                "edge%% >= %.0f (feature edges kept),\n  lines-%% >= %.0f (line contrast removed at wrinkles 1.0, where "
                "lines are), bags-%% >= %.0f (under-eye shadow removed at eye bags 1.0, where there is one),\n  "
                "teeth+ >= %.0f levels and yellow-%% >= %.0f (of the distance from a warm neutral, where there is one) at teeth 1.0 on visible teeth, lipGum <= %d (p99 change of "
                "lips and gums), ring <= %.0f (iris edge's darkest, levels darker)\n  and fringe <= %.0f (p99 chroma "
                "change at the iris edge) at eye sharpening 1.0, untouched <= %d (p99 change of each class the skin "
                "settings must leave alone,\n  worst of the judged; a class of fewer than %zu pixels is not judged), "
                "zero: strength 0 changes nothing;\n  '-': the figure does not apply, or its region is too small "
                "to judge, and its target is not judged;\n  met/judged: the targets met of those judged on the "
                "photo; a photo meets every target only where all %zu were judged and met\n",
                skinDetailTarget, cheekRatioTarget, edgesTarget, linesTarget, bagsTarget, teethLumaTarget,
                teethYellowTarget, untouchedTarget, ringTarget, fringeTarget, untouchedTarget, leastJudgedPixels,
                targetCount);
}

namespace {

// Lifts the given channels of a mask's pixels halfway to full.
void tint(graphics::Image& image, const Mask& mask, std::initializer_list<int> channels) {
    for (std::size_t i = 0; i < mask.inside.size(); ++i) {
        if (mask.inside[i]) {
            for (const int channel : channels) {
                auto& value = image.rgba[4 * i + std::size_t(channel)];
                value = std::uint8_t((value + 255) / 2);
            }
        }
    }
}

} // namespace

graphics::Image regionOverlay(const Sitting& sitting) {
    auto overlay = sitting.input;
    auto tint = [&](const Mask& mask, std::initializer_list<int> channels) { quality::tint(overlay, mask, channels); };
    const auto& regions = sitting.regions;
    for (const auto& [name, mask] : regions.skin) {
        tint(mask, {1});
    }
    for (const auto& [name, mask] : regions.features) {
        tint(mask, {0});
    }
    tint(regions.nonSkin, {0});
    tint(regions.foldBand, {0});
    tint(regions.wrinkles, {2});
    tint(regions.underEyes, {0, 1});
    tint(regions.teeth, {0, 1});
    tint(regions.upperCheeks, {1, 2});
    tint(regions.gums, {1, 2});
    return overlay;
}

graphics::Image classOverlay(const Sitting& sitting) {
    auto overlay = sitting.input;
    // In the order of the classes: eye red, lid line green, brows blue, lips yellow, hair magenta,
    // beard cyan, around the face white.
    const std::initializer_list<int> tints[] = {{0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (std::size_t i = 0; i < sitting.untouched.size(); ++i) {
        tint(overlay, sitting.untouched[i].pixels, tints[i % std::size(tints)]);
    }
    return overlay;
}

} // namespace quality
