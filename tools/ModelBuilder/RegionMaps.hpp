#pragma once

#include <vector>

namespace modelbuilder {

struct Point {
    float x;
    float y;
};

// A map of `width` x `height` cells over an image, cell (i, j) standing for the image point
// ((i + 0.5) * cellSize, (j + 0.5) * cellSize); values row-major. The shapes are soft: 1 inside,
// falling smoothly to 0 over `falloff` image pixels outside.
class RegionMap {
public:
    RegionMap(int width, int height, float cellSize) : width_(width), height_(height), cellSize_(cellSize),
                                                      values_(static_cast<std::size_t>(width * height), 0.0f) {}

    // Raises the map to `weight` times the shape wherever that is higher.
    void addEllipse(Point centre, Point semiAxes, float falloff, float weight = 1.0f);
    void addSegment(Point from, Point to, float halfWidth, float falloff, float weight = 1.0f);
    // Each cell becomes 1 minus its value.
    void invert();
    // Multiplies cell by cell.
    void multiply(const RegionMap& other);

    const std::vector<float>& values() const { return values_; }

private:
    template <typename Distance>
    void raise(Distance outsideDistance, float falloff, float weight);

    int width_;
    int height_;
    float cellSize_;
    std::vector<float> values_;
};

} // namespace modelbuilder
