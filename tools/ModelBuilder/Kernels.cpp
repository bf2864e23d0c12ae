#include "tools/ModelBuilder/Kernels.hpp"

#include <cmath>

namespace modelbuilder {

std::vector<float> gaussianKernel(int size, float sigma) {
    std::vector<float> kernel(static_cast<std::size_t>(size * size));
    const float centre = static_cast<float>(size - 1) / 2;
    float sum = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = static_cast<float>(x) - centre, dy = static_cast<float>(y) - centre;
            const float weight = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            kernel[static_cast<std::size_t>(y * size + x)] = weight;
            sum += weight;
        }
    }
    for (auto& weight : kernel) {
        weight /= sum;
    }
    return kernel;
}

std::vector<float> detailKernel(const std::vector<float>& kernel, float gain) {
    std::vector<float> detail(kernel.size());
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        detail[i] = -gain * kernel[i];
    }
    detail[kernel.size() / 2] += gain;
    return detail;
}

} // namespace modelbuilder
