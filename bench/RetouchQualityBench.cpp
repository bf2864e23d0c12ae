// How visible each retouch is, strength by strength, on the real frame road (face mesh, mapping,
// calibration, skin and teeth models, the render passes) at 1280 x 720: the test portrait, and
// the portrait with open mouths painted with yellowish teeth. Prints, per setting, the figures
// that say whether an effect does its job without harming what it must keep; with
// `--images FOLDER` it also writes before | after | difference PNGs of the face for each setting.
//
//   RetouchQualityBench [--images FOLDER]
#include "PallavornCore/Tracking/tests/HostFrameRoad.hpp"
#include "bench/PortraitScene.hpp"
#include "bench/RetouchQualityFigures.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace pallavorn;
using tracking_test::HostFrameRoad;

constexpr int frameWidth = 1280, frameHeight = 720;
const float strengths[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// Only the retouch: no sharpening, tone or perspective, so that every change is the retouch's.
RetouchSettings noEffects() {
    return {0, 0, 0, 0, 0, 0, 1, 0, RetouchTone::natural, 0, 0, false, false, RetouchDebugMode::off};
}

// The app's default look, "Polished".
RetouchSettings polished() {
    auto settings = noEffects();
    settings.clearSkin = 0.75f, settings.eyeBags = 0.25f, settings.wrinkles = 0.65f;
    settings.teeth = 0.45f, settings.eyeWhite = 0.22f, settings.eyeSharp = 0.25f;
    return settings;
}

// A scene on the road: its input, the mesh the road found in it and the regions measured.
struct Sitting {
    std::string name;
    PortraitScene scene;
    graphics::Image input;
    quality::Plane inputLuma;
    FaceMesh mesh;
    quality::FaceRegions regions;
};

class QualityRun {
public:
    explicit QualityRun(std::optional<std::filesystem::path> images)
        : images_(std::move(images)),
          road_(RetouchPipelineConfiguration(frameWidth, frameHeight, 3, RetouchCompositePath::fused, false, true)) {}

    Sitting sit(const std::string& name, PortraitScene scene) {
        // A few frames first, so that tracking has settled on the face.
        HostFrameRoad::Frame frame;
        for (int i = 0; i < 3; ++i) {
            frame = road_.run(scene.frame, noEffects());
        }
        if (!frame.mesh) {
            std::fprintf(stderr, "no face found in %s\n", name.c_str());
            std::exit(1);
        }
        auto input = graphics::imageFromPixelBuffer(*scene.frame);
        auto luma = quality::lumaOf(input);
        auto regions = quality::faceRegions(*frame.mesh, frameWidth, frameHeight);
        regions.features.emplace_back("strong edges", quality::strongEdges(luma, regions.oval, 24.0f));
        return {name, std::move(scene), std::move(input), std::move(luma), *frame.mesh, std::move(regions)};
    }

    // The measuring regions tinted over the input, for a person to check where they lie.
    void drawRegions(const Sitting& sitting) {
        if (!images_) {
            return;
        }
        auto overlay = sitting.input;
        auto tint = [&](const quality::Mask& mask, int channel) {
            for (std::size_t i = 0; i < mask.inside.size(); ++i) {
                if (mask.inside[i]) {
                    auto& value = overlay.rgba[4 * i + std::size_t(channel)];
                    value = std::uint8_t((value + 255) / 2);
                }
            }
        };
        for (const auto& [name, mask] : sitting.regions.skin) {
            tint(mask, 1);
        }
        for (const auto& [name, mask] : sitting.regions.features) {
            tint(mask, 0);
        }
        tint(sitting.regions.wrinkles, 2);
        tint(sitting.regions.underEyes, 0);
        tint(sitting.regions.upperCheeks, 2);
        tint(sitting.regions.lips, 1);
        quality::writeComparison(sitting.input, overlay, sitting.regions.oval,
                                 (*images_ / (sitting.name + "-regions.png")).string());
    }

    // The retouched frame of a sitting; its comparison sheet is written when images are asked for.
    graphics::Image retouch(const Sitting& sitting, const RetouchSettings& settings, const std::string& label) {
        const auto frame = road_.run(sitting.scene.frame, settings);
        auto output = graphics::imageFromPixelBuffer(*frame.output);
        if (images_) {
            quality::writeComparison(sitting.input, output, sitting.regions.oval,
                                     (*images_ / (sitting.name + "-" + label + ".png")).string());
        }
        return output;
    }

private:
    std::optional<std::filesystem::path> images_;
    HostFrameRoad road_;
};

std::string strengthLabel(const char* effect, float strength) {
    char text[64];
    std::snprintf(text, sizeof text, "%s-%.2f", effect, double(strength));
    return text;
}

double percent(double part, double whole) {
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

// Skin figures of one output: fine detail kept over all skin regions and the least of any one,
// the flattest blocks, feature edges kept (all, and the least of any one feature), and what
// changed outside the face.
struct SkinFigures {
    double detailKept = 0, leastRegionKept = 1e9, flattestBlocks = 0, edgesKept = 0, leastFeatureKept = 1e9;
    double lineContrastKept = 0, bagDeficit = 0, haloShift = 0;
    quality::Change outside;
};

SkinFigures skinFigures(const Sitting& sitting, const graphics::Image& output) {
    const auto luma = quality::lumaOf(output);
    const auto& regions = sitting.regions;
    SkinFigures figures;
    quality::Mask allSkin(frameWidth, frameHeight), allFeatures(frameWidth, frameHeight);
    for (const auto& [name, mask] : regions.skin) {
        allSkin |= mask;
        figures.leastRegionKept = std::min(figures.leastRegionKept, percent(quality::fineDetailEnergy(luma, mask),
                                                                           quality::fineDetailEnergy(sitting.inputLuma, mask)));
    }
    figures.detailKept = percent(quality::fineDetailEnergy(luma, allSkin), quality::fineDetailEnergy(sitting.inputLuma, allSkin));
    figures.flattestBlocks = 100.0 * quality::blockDetailKeptQuantile(sitting.inputLuma, luma, allSkin, 0.05);
    for (const auto& [name, mask] : regions.features) {
        allFeatures |= mask;
        figures.leastFeatureKept = std::min(figures.leastFeatureKept, percent(quality::gradientEnergy(luma, mask),
                                                                             quality::gradientEnergy(sitting.inputLuma, mask)));
        // A halo is a bright or dark band beside an edge: the mean luma shift of the band 2-6
        // pixels from the feature, inside the face.
        const auto band = mask.grown(6).minus(mask.grown(1)).intersected(regions.oval);
        const double shift = quality::meanOver(luma, band) - quality::meanOver(sitting.inputLuma, band);
        figures.haloShift = std::max(figures.haloShift, std::abs(shift));
    }
    figures.edgesKept = percent(quality::gradientEnergy(luma, allFeatures), quality::gradientEnergy(sitting.inputLuma, allFeatures));
    figures.lineContrastKept = percent(quality::lineContrast(luma, regions.wrinkles),
                                       quality::lineContrast(sitting.inputLuma, regions.wrinkles));
    figures.bagDeficit = quality::meanOver(luma, regions.upperCheeks) - quality::meanOver(luma, regions.underEyes);
    figures.outside = quality::changeBetween(sitting.input, output, &regions.outside);
    return figures;
}

void printSkinHeader(const char* title) {
    std::printf("\n%s\n", title);
    std::printf("%-18s %9s %9s %9s %9s %9s %9s %9s %9s %11s\n", "setting", "detail%", "leastRg%", "flat5%", "edges%",
                "leastFt%", "lines%", "bagDef", "halo", "outside px");
}

void printSkinRow(const std::string& label, const SkinFigures& f) {
    std::printf("%-18s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.2f %9.2f %11zu\n", label.c_str(), f.detailKept,
                f.leastRegionKept, f.flattestBlocks, f.edgesKept, f.leastFeatureKept, f.lineContrastKept, f.bagDeficit,
                f.haloShift, f.outside.pixels);
}

void sweepSkinEffect(QualityRun& run, const Sitting& sitting, const char* effect, float RetouchSettings::*strength) {
    for (const float s : strengths) {
        auto settings = noEffects();
        settings.*strength = s;
        const auto label = strengthLabel(effect, s);
        printSkinRow(label, skinFigures(sitting, run.retouch(sitting, settings, label)));
    }
}

// Teeth figures: the teeth's mean luma and yellowness (distance of Cb and Cr from a faintly warm
// neutral, in levels), how far any tooth pixel went past that neutral toward blue, and the
// largest change on the lips and on the gums.
constexpr quality::Chroma warmNeutral{-3.0, 2.0};

struct TeethFigures {
    double luma = 0, yellowness = 0, bluestPastNeutral = -1e9;
    int lipsChange = 0, gumsChange = 0;
};

// Pixels of the given label; the paste's bilinear sampling lets a change reach about a pixel
// beyond what changed, so lips and gums are judged from two pixels away from other labels.
quality::Mask labelled(const Sitting& sitting, PortraitLabel label) {
    quality::Mask mask(frameWidth, frameHeight);
    for (std::size_t i = 0; i < sitting.scene.labels.size(); ++i) {
        mask.inside[i] = sitting.scene.labels[i] == label;
    }
    return mask;
}

TeethFigures teethFigures(const Sitting& sitting, const graphics::Image& image) {
    TeethFigures figures;
    const auto nearTeeth = labelled(sitting, PortraitLabel::teeth).grown(2);
    const auto nearOpening = labelled(sitting, PortraitLabel::opening).grown(2);
    std::size_t teeth = 0;
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const auto label = sitting.scene.labels[std::size_t(y) * frameWidth + std::size_t(x)];
            const auto* p = image.pixel(x, y);
            int change = 0;
            for (int c = 0; c < 3; ++c) {
                change = std::max(change, std::abs(int(p[c]) - int(sitting.input.pixel(x, y)[c])));
            }
            if (label == PortraitLabel::teeth) {
                const auto chroma = quality::chromaOf(p);
                figures.luma += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                figures.yellowness += std::hypot(chroma.cb - warmNeutral.cb, chroma.cr - warmNeutral.cr);
                figures.bluestPastNeutral = std::max(figures.bluestPastNeutral, chroma.cb - warmNeutral.cb);
                ++teeth;
            } else if (label == PortraitLabel::gums && !nearTeeth.at(x, y)) {
                figures.gumsChange = std::max(figures.gumsChange, change);
            } else if (label == PortraitLabel::none && sitting.regions.lips.at(x, y) && !nearTeeth.at(x, y) &&
                       !nearOpening.at(x, y)) {
                figures.lipsChange = std::max(figures.lipsChange, change);
            }
        }
    }
    figures.luma /= double(std::max<std::size_t>(teeth, 1));
    figures.yellowness /= double(std::max<std::size_t>(teeth, 1));
    return figures;
}

void sweepTeeth(QualityRun& run, const Sitting& sitting) {
    const auto before = teethFigures(sitting, sitting.input);
    std::printf("\nteeth: %s (before: luma %.1f, yellowness %.1f)\n", sitting.name.c_str(), before.luma, before.yellowness);
    std::printf("%-18s %9s %9s %10s %10s %9s %9s\n", "setting", "luma+", "yellow-%", "pastNeutr", "lips max", "gums max",
                "exact");
    auto row = [&](const std::string& label, const RetouchSettings& settings) {
        const auto output = run.retouch(sitting, settings, label);
        const auto after = teethFigures(sitting, output);
        std::printf("%-18s %9.1f %9.1f %10.1f %10d %9d %9s\n", label.c_str(), after.luma - before.luma,
                    100.0 - percent(after.yellowness, before.yellowness), after.bluestPastNeutral, after.lipsChange,
                    after.gumsChange, quality::changeBetween(sitting.input, output).pixels == 0 ? "yes" : "no");
    };
    for (const float s : strengths) {
        auto settings = noEffects();
        settings.teeth = s;
        row(strengthLabel("teeth", s), settings);
    }
    row("polished", polished());
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> images;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--images") == 0 && i + 1 < argc) {
            images = argv[++i];
            std::filesystem::create_directories(*images);
        } else {
            std::fprintf(stderr, "usage: %s [--images FOLDER]\n", argv[0]);
            return 2;
        }
    }
    QualityRun run(images);

    const auto portrait = run.sit("portrait", makePortraitScene(frameWidth, frameHeight));
    run.drawRegions(portrait);
    const auto zero = run.retouch(portrait, noEffects(), "all-0");
    const auto zeroChange = quality::changeBetween(portrait.input, zero);
    std::printf("every strength 0: %zu pixels changed (largest %d)\n", zeroChange.pixels, zeroChange.largest);
    const auto start = skinFigures(portrait, portrait.input);
    std::printf("before: eye-bag deficit %.2f levels\n", start.bagDeficit);

    printSkinHeader("clear skin");
    sweepSkinEffect(run, portrait, "clear-skin", &RetouchSettings::clearSkin);
    printSkinHeader("wrinkles");
    sweepSkinEffect(run, portrait, "wrinkles", &RetouchSettings::wrinkles);
    printSkinHeader("eye bags");
    sweepSkinEffect(run, portrait, "eye-bags", &RetouchSettings::eyeBags);
    printSkinHeader("the default look");
    printSkinRow("polished", skinFigures(portrait, run.retouch(portrait, polished(), "polished")));

    const struct {
        const char* name;
        MouthPaint paint;
    } mouths[] = {
        {"pale-yellow-teeth", {}},
        {"yellow-teeth-gums", {{222, 198, 140}, true}},
        {"dim-yellow-teeth-gums", {{188, 170, 128}, true}},
    };
    for (const auto& mouth : mouths) {
        const auto sitting = run.sit(mouth.name, makePortraitScene(frameWidth, frameHeight, PortraitMouth::open, mouth.paint));
        run.drawRegions(sitting);
        sweepTeeth(run, sitting);
    }
    return 0;
}
