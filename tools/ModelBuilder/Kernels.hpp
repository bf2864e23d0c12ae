#pragma once

#include <vector>

namespace modelbuilder {

// Square convolution kernels, row-major, for NetworkBuilder::depthwise.

// A normalised Gaussian of `size` x `size` taps.
std::vector<float> gaussianKernel(int size, float sigma);
// The identity minus `kernel` (the detail its blur removes), times `gain`: a positive gain
// measures how much brighter a pixel is than its blurred neighbourhood, a negative one how much
// darker.
std::vector<float> detailKernel(const std::vector<float>& kernel, float gain);

} // namespace modelbuilder
