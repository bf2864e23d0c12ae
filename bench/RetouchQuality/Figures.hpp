#pragma once

#include "PallavornCore/Tracking/FaceMesh.hpp"
#include "Platform/Graphics/Image.hpp"

#include <glm/vec2.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Image measures of what a retouch did to a portrait frame, over regions of the face that its
// 478-point mesh gives. Luma is BT.601 in levels (0..255).
namespace quality {

// One value per frame pixel, row-major.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Which frame pixels belong to a region.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> inside;

    Mask(int w, int h) : width(w), height(h), inside(std::size_t(w) * std::size_t(h), 0) {}
    bool at(int x, int y) const { return inside[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0; }
    void set(int x, int y) { inside[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 1; }
    Mask& operator|=(const Mask& other);
    Mask minus(const Mask& other) const;
    Mask intersected(const Mask& other) const;
    Mask grown(int radius) const;
    std::size_t count() const;
};

Plane lumaOf(const graphics::Image& image);
// The 5 x 5 binomial blur (1 4 6 4 1 along each axis; sigma about 1).
Plane blur5(const Plane& plane);
// A Gaussian blur of the given sigma (separable, 3 sigma each side).
Plane gaussian(const Plane& plane, float sigma);

Mask polygon(int width, int height, const std::vector<glm::vec2>& points);
Mask ellipse(int width, int height, glm::vec2 centre, glm::vec2 semiAxes);
// Pixels within `radius` of a polyline through the points.
Mask stroke(int width, int height, const std::vector<glm::vec2>& points, float radius);

// An iris: its centre and radius in frame pixels.
struct Iris {
    glm::vec2 centre;
    float radius;
};

// Regions of the face, from the mesh.
struct FaceRegions {
    Mask oval;
    Mask outside; // every pixel but the oval
    std::vector<std::pair<std::string, Mask>> skin;     // cheeks and forehead: where skin is cleared
    std::vector<std::pair<std::string, Mask>> features; // brows, eyelids, lips, nostrils: edges to keep
    Mask wrinkles;                                        // forehead, eye corners, nasolabial folds
    Mask foldBand;                                        // the folds as far as a smile bows them: no skin patch
    Mask underEyes;                                       // the eye bags
    Mask upperCheeks;                                     // the skin just below them
    Mask lips;                                            // the lips' own area, no mouth opening
    Mask eyes;                                            // inside both eyes' contours
    std::vector<Iris> irises;
    Mask innerMouth;                                      // inside the inner lip contour
    // Labelled from the input's colours (labelFromPhoto):
    Mask teeth;   // bright, pale pixels of the mouth opening
    Mask gums;    // red pixels of the opening (gums, tongue)
    Mask nonSkin; // pixels of the oval unlike the cheeks' skin in colour: hair, brows, beard, glasses
};

FaceRegions faceRegions(const pallavorn::FaceMesh& mesh, int width, int height);

// The pixels of an area unlike the cheeks' skin in colour: much darker, or of another hue than
// most of the cheeks.
Mask unlikeSkin(const graphics::Image& input, const Mask& cheeks, const Mask& area);

// Fills the labelled regions from the unretouched frame. The skin patches then keep only their
// pixels that look like skin (a fringe over the forehead is not skin) clear of the folds.
void labelFromPhoto(FaceRegions& regions, const graphics::Image& input);

// The pixels of a region whose luma gradient (central differences) is at least `threshold`
// levels a pixel: the edges of lids, brows, nostrils and glasses' rims.
Mask strongEdges(const Plane& luma, const Mask& region, float threshold);

// Sum of squared fine detail (luma minus its 5 x 5 blur) over a region.
double fineDetailEnergy(const Plane& luma, const Mask& region);
// Sum of squared luma gradients (central differences) over a region.
double gradientEnergy(const Plane& luma, const Mask& region);
// Mean depth of dark lines: how far luma falls below its sigma-3 surroundings, over a region.
double lineContrast(const Plane& luma, const Mask& region);
double meanOver(const Plane& plane, const Mask& region);
// Of the 16 x 16 blocks of a region (those wholly inside it), the fine-detail energy kept after
// the retouch at the given quantile (0.05: the flattest blocks but for a few).
double blockDetailKeptQuantile(const Plane& before, const Plane& after, const Mask& region, double quantile);

// Largest colour-channel difference between two images and the number of pixels that differ,
// over the pixels of a region (or all pixels without one).
struct Change {
    int largest = 0;
    std::size_t pixels = 0;
};
Change changeBetween(const graphics::Image& a, const graphics::Image& b, const Mask* region = nullptr);
// The largest colour-channel difference of each of a region's pixels, row by row.
std::vector<int> largestChanges(const graphics::Image& a, const graphics::Image& b, const Mask& region);
// The given quantile of the largest colour-channel difference over a region's pixels.
int changeQuantile(const graphics::Image& a, const graphics::Image& b, const Mask& region, double quantile);
// The given quantile of a region's luma.
double lumaQuantile(const Plane& luma, const Mask& region, double quantile);

// A camera frame's chroma in levels (BT.601 on encoded values): yellow has negative Cb.
struct Chroma {
    double cb;
    double cr;
};
Chroma chromaOf(const std::uint8_t* rgb);

// Before | after | difference (128 plus four times the change) of the face's box, one row for each
// of the afters, as one PNG.
void writeContactSheet(const graphics::Image& before, const std::vector<graphics::Image>& afters, const Mask& face,
                       const std::string& path);

} // namespace quality
