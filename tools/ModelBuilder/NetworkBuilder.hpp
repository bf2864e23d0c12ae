#pragma once

#include "tools/TFLiteWriter/TFLiteWriter.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace modelbuilder {

using modelwriting::Activation;
using modelwriting::Padding;

// A tensor of the network being built: its index in the writer and its NHWC shape.
struct Tensor {
    int index = -1;
    std::vector<std::int32_t> shape;

    std::int32_t channels() const { return shape.back(); }
};

// Builds a float network layer by layer on a TFLiteWriter, naming tensors "<prefix>_<n>" and
// computing every output shape, so that a model reads as a list of its operations. Weights are
// stored in half precision (TFLiteWriter::addConstant).
class NetworkBuilder {
public:
    explicit NetworkBuilder(std::string prefix) : prefix_(std::move(prefix)) {}

    Tensor input(const std::string& name, std::vector<std::int32_t> shape);
    Tensor constant(std::vector<std::int32_t> shape, const std::vector<float>& values);

    // 1 x 1 convolution: output channel o = sum_i weights[o][i] * input channel i + bias[o].
    Tensor pointwise(const Tensor& x, const std::vector<std::vector<float>>& weights, const std::vector<float>& bias,
                     Activation activation = Activation::none);
    // Depthwise k x k convolution with SAME padding and stride 1; `kernels` holds one k x k kernel
    // (row-major) per output channel, output channel c reading input channel c / multiplier.
    Tensor depthwise(const Tensor& x, int size, const std::vector<std::vector<float>>& kernels,
                     Activation activation = Activation::none);
    Tensor averagePool(const Tensor& x, int size);
    Tensor logistic(const Tensor& x);
    Tensor relu(const Tensor& x);
    Tensor add(const Tensor& a, const Tensor& b, Activation activation = Activation::none);
    Tensor multiply(const Tensor& a, const Tensor& b, Activation activation = Activation::none);
    Tensor concatenateChannels(const std::vector<Tensor>& parts);

    // The next operation's output gets this name instead of a numbered one (for published outputs).
    void nameNextTensor(std::string name) { nextName_ = std::move(name); }

    std::vector<std::uint8_t> finish(const std::vector<Tensor>& inputs, const Tensor& output);

private:
    Tensor newTensor(std::vector<std::int32_t> shape);
    std::string nextName();

    modelwriting::TFLiteWriter writer_;
    std::string prefix_;
    std::string nextName_;
    int counter_ = 0;
};

} // namespace modelbuilder
