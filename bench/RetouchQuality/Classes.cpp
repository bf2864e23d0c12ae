#include "bench/RetouchQuality/Classes.hpp"

#include "bench/RetouchQuality/MeshContours.hpp"

#include <algorithm>
#include <cmath>

namespace quality {

namespace {

namespace contours = mesh_contours;

// How far around the face's outline the background is judged, in frame pixels.
constexpr int aroundTheFace = 40;
// The least share of the lower face unlike the skin that is a beard. On the evaluation set shaven
// faces show 0 to 7 % (creases beside an old face's chin), bearded ones 16 % and more.
constexpr double leastBeardShare = 0.1;

// The pixels on the far side of a line through `through`, the side `towards` points to.
Mask beyond(int width, int height, glm::vec2 through, glm::vec2 towards) {
    Mask mask(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (glm::dot(glm::vec2(float(x) + 0.5f, float(y) + 0.5f) - through, towards) > 0) {
                mask.set(x, y);
            }
        }
    }
    return mask;
}

// A brow: the area between its upper and lower edges.
Mask brow(const pallavorn::FaceMesh& mesh, int width, int height, const std::vector<int>& upper,
          const std::vector<int>& lower) {
    auto outline = contours::points(mesh, upper);
    const auto lowerEdge = contours::points(mesh, lower);
    outline.insert(outline.end(), lowerEdge.rbegin(), lowerEdge.rend());
    return polygon(width, height, outline);
}

} // namespace

std::vector<UntouchedClass> untouchedClasses(const pallavorn::FaceMesh& mesh, const FaceRegions& regions,
                                             const graphics::Image& input) {
    const int width = input.width, height = input.height;
    const auto axes = contours::faceAxes(mesh);

    // The lid line and the lashes on it: a band along each eye's contour, narrower than the
    // distance from the lower lid to the eye bag below it.
    const float lidReach = std::max(2.0f, 0.04f * axes.eyes);
    Mask lidLine = stroke(width, height, contours::points(mesh, contours::rightEye), lidReach);
    lidLine |= stroke(width, height, contours::points(mesh, contours::leftEye), lidReach);

    // The brows with their stray hairs: the area between each brow's edges, a little wider.
    Mask brows = brow(mesh, width, height, contours::rightBrowUpper, contours::rightBrowLower);
    brows |= brow(mesh, width, height, contours::leftBrowUpper, contours::leftBrowLower);
    brows = brows.grown(int(std::lround(std::max(2.0f, 0.03f * axes.eyes))));

    // Hair and beard are what in their part of the face does not look like the cheeks' skin: a
    // fringe or hair at the temples above the brows' lower edges, a beard below the nose.
    Mask cheeks(width, height);
    for (std::size_t i = 0; i + 1 < regions.skin.size(); ++i) {
        cheeks |= regions.skin[i].second;
    }
    const glm::vec2 browBase = 0.5f * (contours::point(mesh, 52) + contours::point(mesh, 282));
    const Mask upperFace = regions.oval.intersected(beyond(width, height, browBase, -axes.down));
    const Mask hair = unlikeSkin(input, cheeks, upperFace);

    const Mask lowerFace = regions.oval.intersected(beyond(width, height, contours::point(mesh, 2), axes.down));
    Mask mouth = regions.lips;
    mouth |= regions.innerMouth;
    const Mask nostrils = stroke(width, height, contours::points(mesh, contours::noseBase), 0.05f * axes.eyes);
    // The shadows at the mouth's corners and under the jaw's edge are not beard.
    const int shadowReach = int(std::lround(std::max(2.0f, 0.06f * axes.eyes)));
    Mask beard = unlikeSkin(input, cheeks, lowerFace)
                     .minus(mouth.grown(shadowReach))
                     .minus(nostrils)
                     .minus(regions.outside.grown(shadowReach));
    // A beard covers much of the lower face; the few creases and shadows of a shaven one do not.
    if (double(beard.count()) < leastBeardShare * double(lowerFace.count())) {
        beard = Mask(width, height);
    }

    // Background and hair beyond the face's outline.
    const Mask around = regions.oval.grown(aroundTheFace).minus(regions.oval);

    // Each pixel in one class only: the first that claims it, the mesh's own outlines first.
    std::vector<UntouchedClass> classes = {{"eye", regions.eyes}, {"lid line", lidLine}, {"brows", brows},
                                           {"lips", regions.lips}, {"hair", hair},     {"beard", beard},
                                           {"around", around}};
    Mask claimed(width, height);
    for (auto& [name, pixels] : classes) {
        pixels = pixels.minus(claimed);
        claimed |= pixels;
    }
    return classes;
}

std::optional<ClassChange> judgeClass(const graphics::Image& before, const graphics::Image& after, const Mask& pixels) {
    auto changes = largestChanges(before, after, pixels);
    if (changes.size() < leastJudgedPixels) {
        return std::nullopt;
    }
    const auto moved = std::count_if(changes.begin(), changes.end(), [](int change) { return change > movedLevels; });
    const auto at = changes.begin() + std::ptrdiff_t(std::size_t(0.99 * double(changes.size())));
    std::nth_element(changes.begin(), at, changes.end());
    return ClassChange{*at, 100.0 * double(moved) / double(changes.size())};
}

} // namespace quality
