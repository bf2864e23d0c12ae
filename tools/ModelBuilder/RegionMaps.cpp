#include "tools/ModelBuilder/RegionMaps.hpp"

#include <algorithm>
#include <cmath>

namespace modelbuilder {

namespace {

// 1 at distance 0 and below, 0 from `falloff` on, smooth in between.
float softEdge(float distance, float falloff) {
    const float t = std::clamp(distance / falloff, 0.0f, 1.0f);
    return 1.0f - t * t * (3.0f - 2.0f * t);
}

} // namespace

template <typename Distance>
void RegionMap::raise(Distance outsideDistance, float falloff, float weight) {
    for (int j = 0; j < height_; ++j) {
        for (int i = 0; i < width_; ++i) {
            const Point p{(static_cast<float>(i) + 0.5f) * cellSize_, (static_cast<float>(j) + 0.5f) * cellSize_};
            float& value = values_[static_cast<std::size_t>(j * width_ + i)];
            value = std::max(value, weight * softEdge(outsideDistance(p), falloff));
        }
    }
}

void RegionMap::addEllipse(Point centre, Point semiAxes, float falloff, float weight) {
    raise(
        [&](Point p) {
            const float dx = (p.x - centre.x) / semiAxes.x;
            const float dy = (p.y - centre.y) / semiAxes.y;
            // Distance outside the ellipse, approximately in pixels.
            return (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(semiAxes.x, semiAxes.y);
        },
        falloff, weight);
}

void RegionMap::addSegment(Point from, Point to, float halfWidth, float falloff, float weight) {
    raise(
        [&](Point p) {
            const float vx = to.x - from.x, vy = to.y - from.y;
            const float t = std::clamp(((p.x - from.x) * vx + (p.y - from.y) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
            const float dx = p.x - (from.x + t * vx), dy = p.y - (from.y + t * vy);
            return std::sqrt(dx * dx + dy * dy) - halfWidth;
        },
        falloff, weight);
}

void RegionMap::invert() {
    for (auto& cell : values_) {
        cell = 1.0f - cell;
    }
}

void RegionMap::multiply(const RegionMap& other) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i] *= other.values_[i];
    }
}

} // namespace modelbuilder
