/*
 * Implements the mask algebra, luma planes, blurs, shape rasterisers and region measures that the
 * retouch-quality checks use to compare a frame before and after a retouch. Masks and planes are
 * row-major vectors of one entry per frame pixel. Every binary mask operation walks this mask's
 * pixels and indexes the other by the same position, so both must share one size. Measures first
 * turn images into luma with lumaOf, then compare fine detail (luma minus blur5), gradients or
 * channel differences over a mask. writeContactSheet crops the face's box and writes before, after
 * and amplified difference side by side as one PNG.
 */
#include "bench/RetouchQuality/Figures.hpp"

#include "PallavornCore/Retouch/SegmentDistance.hpp"
#include "Platform/Graphics/PNGCodec.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace quality {

// Union in place, byte by byte; `other` must have at least as many pixels as this mask.
Mask& Mask::operator|=(const Mask& other) {
    for (std::size_t i = 0; i < inside.size(); ++i) {
        inside[i] |= other.inside[i];
    }
    return *this;
}

Mask Mask::minus(const Mask& other) const {
    Mask result = *this;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        result.inside[i] = inside[i] && !other.inside[i];
    }
    return result;
}

Mask Mask::intersected(const Mask& other) const {
    Mask result = *this;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        result.inside[i] = inside[i] && other.inside[i];
    }
    return result;
}

// Cost grows with the number of edge pixels times (2·radius+1)², so large radii on large regions
// are slow. A zero or negative radius returns an unchanged copy.
Mask Mask::grown(int radius) const {
    // Only the discs around the region's edge pixels (those with a neighbour outside it) reach
    // beyond it: a pixel within the radius of an inner pixel is as near an edge pixel on the way.
    Mask result = *this;
    auto outside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && !at(x, y); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Skips pixels outside the region and inner pixels; neighbours beyond the frame do not
            // count as outside, so a region touching the border is grown only inward from there.
            if (!at(x, y) || !(outside(x - 1, y) || outside(x + 1, y) || outside(x, y - 1) || outside(x, y + 1))) {
                continue;
            }
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int px = x + dx, py = y + dy;
                    // Keeps only offsets inside the frame and within the disc: radius 2 gives 13
                    // offsets (dx² + dy² ≤ 4).
                    if (px >= 0 && py >= 0 && px < width && py < height && dx * dx + dy * dy <= radius * radius) {
                        result.set(px, py);
                    }
                }
            }
        }
    }
    return result;
}

std::size_t Mask::count() const {
    // set always stores 1, so counting ones counts the region's pixels.
    return std::size_t(std::count(inside.begin(), inside.end(), std::uint8_t(1)));
}

// BT.601 luma of the first three channels, in levels; any further channel is ignored.
Plane lumaOf(const graphics::Image& image) {
    Plane plane{image.width, image.height, std::vector<float>(std::size_t(image.width) * std::size_t(image.height))};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto* p = image.pixel(x, y);
            plane.values[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] =
                0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    }
    return plane;
}

namespace {

// One separable pass of a symmetric kernel (weights[0] the centre), clamped at the edges.
Plane convolveAxis(const Plane& plane, const std::vector<float>& weights, bool horizontal) {
    // Starts from a copy only to get a plane of the right size; every value is overwritten below.
    Plane result = plane;
    // The kernel reaches weights.size() − 1 pixels each side: three weights give five taps.
    const int reach = int(weights.size()) - 1;
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            float sum = weights[0] * plane.at(x, y);
            for (int i = 1; i <= reach; ++i) {
                // Clamped indices repeat the edge pixel, so a blur near the border keeps the
                // plane's level rather than darkening toward zero.
                const int ax = horizontal ? std::clamp(x - i, 0, plane.width - 1) : x;
                const int ay = horizontal ? y : std::clamp(y - i, 0, plane.height - 1);
                const int bx = horizontal ? std::clamp(x + i, 0, plane.width - 1) : x;
                const int by = horizontal ? y : std::clamp(y + i, 0, plane.height - 1);
                sum += weights[std::size_t(i)] * (plane.at(ax, ay) + plane.at(bx, by));
            }
            result.values[std::size_t(y) * std::size_t(plane.width) + std::size_t(x)] = sum;
        }
    }
    return result;
}

Plane separable(const Plane& plane, const std::vector<float>& weights) {
    // Rows first, then columns; because the kernel is symmetric and separable, the result equals
    // one 2-D convolution.
    return convolveAxis(convolveAxis(plane, weights, true), weights, false);
}

} // namespace

Plane blur5(const Plane& plane) {
    // Halves of 1 4 6 4 1 over 16, centre first; the five taps sum to 1, so flat areas keep their
    // level.
    return separable(plane, {6.0f / 16, 4.0f / 16, 1.0f / 16});
}

Plane gaussian(const Plane& plane, float sigma) {
    // Three sigma each side: sigma 3 gives reach 9, a 19-tap kernel. Side weights count twice in
    // the total, so the normalised taps sum to 1.
    const int reach = int(std::ceil(3 * sigma));
    std::vector<float> weights(std::size_t(reach) + 1);
    float total = 0;
    for (int i = 0; i <= reach; ++i) {
        weights[std::size_t(i)] = std::exp(-float(i * i) / (2 * sigma * sigma));
        total += i == 0 ? weights[0] : 2 * weights[std::size_t(i)];
    }
    for (auto& w : weights) {
        w /= total;
    }
    return separable(plane, weights);
}

Mask polygon(int width, int height, const std::vector<glm::vec2>& points) {
    Mask mask(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
            bool inside = false;
            // Even-odd crossing test from each pixel centre: `j` trails `i` so the last point
            // closes the outline. Horizontal edges never pass the first test, so the division
            // never meets a zero height.
            for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                const glm::vec2 a = points[i], b = points[j];
                if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
                    inside = !inside;
                }
            }
            if (inside) {
                mask.set(x, y);
            }
        }
    }
    return mask;
}

Mask ellipse(int width, int height, glm::vec2 centre, glm::vec2 semiAxes) {
    Mask mask(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Scaling by the semi-axes turns the ellipse into a unit circle, tested at pixel
            // centres.
            const glm::vec2 d = (glm::vec2(float(x) + 0.5f, float(y) + 0.5f) - centre) / semiAxes;
            if (glm::dot(d, d) <= 1) {
                mask.set(x, y);
            }
        }
    }
    return mask;
}

Mask stroke(int width, int height, const std::vector<glm::vec2>& points, float radius) {
    Mask mask(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
            // Fewer than two points give no segment and an empty mask.
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                if (pallavorn::distanceToSegment(p, points[i], points[i + 1]) <= radius) {
                    mask.set(x, y);
                    break;
                }
            }
        }
    }
    return mask;
}

Mask strongEdges(const Plane& luma, const Mask& region, float threshold) {
    Mask edges(luma.width, luma.height);
    // The outermost rows and columns are never edges, because central differences need both
    // neighbours. Comparing squares avoids a square root.
    for (int y = 1; y + 1 < luma.height; ++y) {
        for (int x = 1; x + 1 < luma.width; ++x) {
            const float gx = 0.5f * (luma.at(x + 1, y) - luma.at(x - 1, y));
            const float gy = 0.5f * (luma.at(x, y + 1) - luma.at(x, y - 1));
            if (region.at(x, y) && gx * gx + gy * gy >= threshold * threshold) {
                edges.set(x, y);
            }
        }
    }
    return edges;
}

double fineDetailEnergy(const Plane& luma, const Mask& region) {
    const Plane blurred = blur5(luma);
    double sum = 0;
    for (std::size_t i = 0; i < luma.values.size(); ++i) {
        if (region.inside[i]) {
            const double d = luma.values[i] - blurred.values[i];
            sum += d * d;
        }
    }
    return sum;
}

double gradientEnergy(const Plane& luma, const Mask& region) {
    double sum = 0;
    for (int y = 1; y + 1 < luma.height; ++y) {
        for (int x = 1; x + 1 < luma.width; ++x) {
            if (region.at(x, y)) {
                const double gx = 0.5 * (luma.at(x + 1, y) - luma.at(x - 1, y));
                const double gy = 0.5 * (luma.at(x, y + 1) - luma.at(x, y - 1));
                sum += gx * gx + gy * gy;
            }
        }
    }
    return sum;
}

double lineContrast(const Plane& luma, const Mask& region) {
    // Only pixels darker than their blurred surroundings count, so a dark line scores and a bright
    // spot does not. An empty region gives 0.
    const Plane surroundings = gaussian(luma, 3.0f);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < luma.values.size(); ++i) {
        if (region.inside[i]) {
            sum += std::max(0.0f, surroundings.values[i] - luma.values[i]);
            ++count;
        }
    }
    return count ? sum / double(count) : 0;
}

double meanOver(const Plane& plane, const Mask& region) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        if (region.inside[i]) {
            sum += plane.values[i];
            ++count;
        }
    }
    return count ? sum / double(count) : 0;
}

double blockDetailKeptQuantile(const Plane& before, const Plane& after, const Mask& region, double quantile) {
    const Plane blurredBefore = blur5(before), blurredAfter = blur5(after);
    constexpr int block = 16;
    std::vector<double> kept;
    // Blocks lie on a fixed 16-pixel grid from the frame's origin; partial blocks at the right and
    // bottom edges are left out.
    for (int by = 0; by + block <= before.height; by += block) {
        for (int bx = 0; bx + block <= before.width; bx += block) {
            double energyBefore = 0, energyAfter = 0;
            bool whole = true;
            for (int y = by; y < by + block && whole; ++y) {
                for (int x = bx; x < bx + block; ++x) {
                    // One pixel outside the region drops the whole block; `whole` also ends the
                    // row loop.
                    if (!region.at(x, y)) {
                        whole = false;
                        break;
                    }
                    const double b = before.at(x, y) - blurredBefore.at(x, y);
                    const double a = after.at(x, y) - blurredAfter.at(x, y);
                    energyBefore += b * b;
                    energyAfter += a * a;
                }
            }
            // A perfectly flat block is skipped: its ratio would divide by zero.
            if (whole && energyBefore > 0) {
                kept.push_back(energyAfter / energyBefore);
            }
        }
    }
    if (kept.empty()) {
        // No judged block reads as all detail kept.
        return 1;
    }
    std::sort(kept.begin(), kept.end());
    // The index is clamped: quantile 0.05 over 40 blocks picks index 2; quantile 1 picks the last
    // block.
    return kept[std::min(kept.size() - 1, std::size_t(quantile * double(kept.size())))];
}

Change changeBetween(const graphics::Image& a, const graphics::Image& b, const Mask* region) {
    Change change;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            // A null region means every pixel.
            if (region && !region->at(x, y)) {
                continue;
            }
            int largest = 0;
            for (int c = 0; c < 3; ++c) {
                largest = std::max(largest, std::abs(int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c])));
            }
            change.largest = std::max(change.largest, largest);
            // Counts pixels where any channel differs at all.
            change.pixels += largest > 0;
        }
    }
    return change;
}

std::vector<int> largestChanges(const graphics::Image& a, const graphics::Image& b, const Mask& region) {
    std::vector<int> changes;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!region.at(x, y)) {
                continue;
            }
            int largest = 0;
            for (int c = 0; c < 3; ++c) {
                largest = std::max(largest, std::abs(int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c])));
            }
            changes.push_back(largest);
        }
    }
    return changes;
}

int changeQuantile(const graphics::Image& a, const graphics::Image& b, const Mask& region, double quantile) {
    auto changes = largestChanges(a, b, region);
    if (changes.empty()) {
        return 0;
    }
    // quantile 1.0 over 10 changes gives index 10, clamped to 9. nth_element only partly reorders
    // the vector, which is a local copy.
    const auto at = changes.begin() + std::ptrdiff_t(std::min(changes.size() - 1, std::size_t(quantile * double(changes.size()))));
    std::nth_element(changes.begin(), at, changes.end());
    return *at;
}

double lumaQuantile(const Plane& luma, const Mask& region, double quantile) {
    std::vector<float> values;
    for (std::size_t i = 0; i < luma.values.size(); ++i) {
        if (region.inside[i]) {
            values.push_back(luma.values[i]);
        }
    }
    if (values.empty()) {
        return 0;
    }
    // Same clamped index as changeQuantile, over luma values.
    const auto at = values.begin() + std::ptrdiff_t(std::min(values.size() - 1, std::size_t(quantile * double(values.size()))));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

Chroma chromaOf(const std::uint8_t* rgb) {
    // Cb is (B − Y)·0.564 and Cr is (R − Y)·0.713 with BT.601 Y. Pure yellow (255, 255, 0) has Y ≈
    // 225.9, so Cb ≈ −127.4 and Cr ≈ 20.7.
    const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    return {(rgb[2] - y) * 0.564, (rgb[0] - y) * 0.713};
}

void writeContactSheet(const graphics::Image& before, const std::vector<graphics::Image>& afters, const Mask& face,
                       const std::string& path) {
    // Bounding box of the face mask, found by scanning every pixel.
    int left = face.width, top = face.height, right = 0, bottom = 0;
    for (int y = 0; y < face.height; ++y) {
        for (int x = 0; x < face.width; ++x) {
            if (face.at(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    // A 12-pixel margin around the box, clamped to the frame.
    const int margin = 12;
    left = std::max(0, left - margin), top = std::max(0, top - margin);
    right = std::min(face.width - 1, right + margin), bottom = std::min(face.height - 1, bottom + margin);
    const int w = right - left + 1, h = bottom - top + 1;
    const int rows = int(afters.size());
    // The sheet is three crops wide and one crop tall per after image, with four bytes a pixel.
    // Every byte starts at 255 and only the first three are copied, so the fourth stays 255.
    graphics::Image sheet{3 * w, h * rows, std::vector<std::uint8_t>(std::size_t(3) * w * h * rows * 4, 255)};
    for (int row = 0; row < rows; ++row) {
        const auto& after = afters[std::size_t(row)];
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto* b = before.pixel(left + x, top + y);
                const auto* a = after.pixel(left + x, top + y);
                std::copy_n(b, 3, sheet.pixel(x, row * h + y));
                std::copy_n(a, 3, sheet.pixel(x + w, row * h + y));
                auto* d = sheet.pixel(x + 2 * w, row * h + y);
                for (int c = 0; c < 3; ++c) {
                    // Four times the signed change around mid-grey: +10 levels gives 168, and
                    // changes beyond ±32 clip at 0 or 255.
                    d[c] = std::uint8_t(std::clamp(128 + 4 * (int(a[c]) - int(b[c])), 0, 255));
                }
            }
        }
    }
    graphics::writePNG(sheet, path);
}

} // namespace quality
