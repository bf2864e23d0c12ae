// How well each retouch does its job on real faces, on the real frame road (face mesh, mapping,
// calibration, skin and teeth models, the render passes) at 1280 x 720: every photo of the
// evaluation set (bench/RetouchQuality/PortraitSet.hpp) at full strength of each effect and at
// the default look, the faces the retouch was tuned on first and those it was not apart. Fetches
// the photos into the cache first when they are not there. Prints one row of figures per photo
// and below it, class by class, what the skin settings did to what they must leave alone; marks
// each figure that misses its target with '!' and counts the targets met of those judged on the
// photo, and ends with how many photos meet every target, each of them judged.
// With `--images FOLDER` it also writes, per photo, a contact sheet (before | after | difference;
// rows: clear skin, wrinkles, eye bags, teeth, eye sharpening at 1.0, then the default look) and
// the measuring regions and the untouched classes tinted over the photo.
//
//   RetouchQualityBench [--images FOLDER]
#include "PallavornCore/Tracking/tests/HostFrameRoad.hpp"
#include "bench/RetouchQuality/Looks.hpp"
#include "bench/RetouchQuality/PortraitSet.hpp"
#include "bench/RetouchQuality/Targets.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace pallavorn;
using tracking_test::HostFrameRoad;
using quality::noEffects;
using quality::only;
using quality::defaultLook;

constexpr int frameWidth = 1280, frameHeight = 720;

class QualityRun {
public:
    explicit QualityRun(std::optional<std::filesystem::path> images)
        : images_(std::move(images)),
          road_(RetouchPipelineConfiguration(frameWidth, frameHeight, 3, RetouchCompositePath::fused, false, true)) {}

    // The photo's frame on the road; nothing when the road finds no face in it.
    std::optional<quality::Sitting> sit(const portraits::Entry& entry) {
        const auto frame = portraits::cameraFrame(portraits::readPhoto(entry.file), frameWidth, frameHeight);
        auto sitting = settle(entry.name, frame);
        if (sitting && entry.variant != portraits::Variant::asShot) {
            auto variant = settle(entry.name, portraits::makeVariant(frame, entry.variant, sitting->regions.teeth));
            // Tinted teeth are still the teeth the photo shows.
            if (variant && entry.variant == portraits::Variant::yellowTeeth) {
                variant->regions.teeth = sitting->regions.teeth;
                variant->regions.gums = sitting->regions.gums;
            }
            return variant;
        }
        return sitting;
    }

    graphics::Image retouch(const quality::Sitting& sitting, const RetouchSettings& settings) {
        const auto frame = road_.run(graphics::makeBGRAPixelBuffer(sitting.input), settings);
        return graphics::imageFromPixelBuffer(*frame.output);
    }

    void writeImages(const quality::Sitting& sitting, const quality::Outputs& outputs) {
        if (!images_) {
            return;
        }
        quality::writeContactSheet(sitting.input,
                                   {outputs.clearSkin, outputs.wrinkles, outputs.eyeBags, outputs.teeth,
                                    outputs.eyeSharp, outputs.polished},
                                   sitting.regions.oval, (*images_ / (sitting.name + "-sheet.png")).string());
        quality::writeContactSheet(sitting.input, {quality::regionOverlay(sitting), quality::classOverlay(sitting)},
                                   sitting.regions.oval, (*images_ / (sitting.name + "-regions.png")).string());
    }

private:
    std::optional<quality::Sitting> settle(const std::string& name, const graphics::Image& input) {
        // A few frames first, so that tracking has settled on the face.
        const auto buffer = graphics::makeBGRAPixelBuffer(input);
        HostFrameRoad::Frame frame;
        for (int i = 0; i < 3; ++i) {
            frame = road_.run(buffer, noEffects());
        }
        if (!frame.mesh) {
            return std::nullopt;
        }
        return quality::Sitting(name, input, *frame.mesh);
    }

    std::optional<std::filesystem::path> images_;
    HostFrameRoad road_;
};

// How many photos of a part of the set meet every target.
struct Tally {
    int met = 0;
    int photos = 0;
};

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
    const auto entries = portraits::evaluationSet();
    if (!portraits::fetchMissing(entries)) {
        std::fprintf(stderr, "the evaluation set's photos could not be fetched (scripts/fetch-portraits)\n");
        return 1;
    }
    QualityRun run(images);
    quality::printTableHeader();
    Tally tuned, untuned;
    for (const auto& entry : entries) {
        if (!entry.tuned && untuned.photos == 0) {
            std::printf("\nfaces the retouch was not tuned on:\n");
            quality::printTableHeader();
        }
        auto& tally = entry.tuned ? tuned : untuned;
        ++tally.photos;
        const auto sitting = run.sit(entry);
        if (!sitting) {
            std::printf("%-15s no face found\n", entry.name.c_str());
            continue;
        }
        quality::Outputs outputs{run.retouch(*sitting, noEffects()),
                                 run.retouch(*sitting, only(&RetouchSettings::clearSkin)),
                                 run.retouch(*sitting, only(&RetouchSettings::wrinkles)),
                                 run.retouch(*sitting, only(&RetouchSettings::eyeBags)),
                                 run.retouch(*sitting, only(&RetouchSettings::teeth)),
                                 run.retouch(*sitting, only(&RetouchSettings::eyeSharp)),
                                 run.retouch(*sitting, defaultLook())};
        const auto row = quality::measure(*sitting, outputs);
        quality::printRow(*sitting, row);
        quality::printUntouched(row);
        tally.met += row.meetsEveryTarget() ? 1 : 0;
        run.writeImages(*sitting, outputs);
    }
    quality::printTargets();
    std::printf("tuned on: %d of %d photos meet every target, all judged\n", tuned.met, tuned.photos);
    std::printf("not tuned on: %d of %d photos meet every target, all judged\n", untuned.met, untuned.photos);
    std::printf("%d of %d photos meet every target, all judged\n", tuned.met + untuned.met,
                tuned.photos + untuned.photos);
    return 0;
}
