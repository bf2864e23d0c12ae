#include "tools/ModelBuilder/NetworkBuilder.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace modelbuilder {

namespace BuiltinOperator = ml::tflite::BuiltinOperator;

std::string NetworkBuilder::nextName() {
    if (!nextName_.empty()) {
        return std::exchange(nextName_, {});
    }
    return prefix_ + "_" + std::to_string(counter_++);
}

Tensor NetworkBuilder::newTensor(std::vector<std::int32_t> shape) {
    const int index = writer_.addTensor(nextName(), shape);
    return {index, std::move(shape)};
}

Tensor NetworkBuilder::input(const std::string& name, std::vector<std::int32_t> shape) {
    return {writer_.addTensor(name, shape), shape};
}

Tensor NetworkBuilder::constant(std::vector<std::int32_t> shape, const std::vector<float>& values) {
    const std::string name = prefix_ + "_constant_" + std::to_string(counter_++);
    return {writer_.addConstant(name, shape, values), shape};
}

Tensor NetworkBuilder::pointwise(const Tensor& x, const std::vector<std::vector<float>>& weights,
                                 const std::vector<float>& bias, Activation activation) {
    const auto outputs = static_cast<std::int32_t>(weights.size());
    std::vector<float> filter;
    for (const auto& row : weights) {
        if (static_cast<std::int32_t>(row.size()) != x.channels()) {
            throw std::invalid_argument("pointwise weights do not fit the input channels");
        }
        filter.insert(filter.end(), row.begin(), row.end());
    }
    const Tensor w = constant({outputs, 1, 1, x.channels()}, filter);
    const Tensor b = constant({outputs}, bias);
    Tensor y = newTensor({x.shape[0], x.shape[1], x.shape[2], outputs});
    writer_.addOperator(BuiltinOperator::conv2d, {x.index, w.index, b.index}, {y.index},
                        modelwriting::conv2DOptions(Padding::same, 1, activation));
    return y;
}

Tensor NetworkBuilder::depthwise(const Tensor& x, int size, const std::vector<std::vector<float>>& kernels,
                                 Activation activation) {
    const auto outputs = static_cast<std::int32_t>(kernels.size());
    if (outputs % x.channels() != 0) {
        throw std::invalid_argument("depthwise kernels do not fit the input channels");
    }
    // TFLite's [1, k, k, C * M] layout: the kernels interleaved per tap.
    std::vector<float> filter(static_cast<std::size_t>(size * size * outputs));
    for (int tap = 0; tap < size * size; ++tap) {
        for (int o = 0; o < outputs; ++o) {
            filter[static_cast<std::size_t>(tap * outputs + o)] = kernels[static_cast<std::size_t>(o)].at(static_cast<std::size_t>(tap));
        }
    }
    const Tensor w = constant({1, size, size, outputs}, filter);
    const Tensor b = constant({outputs}, std::vector<float>(static_cast<std::size_t>(outputs), 0.0f));
    Tensor y = newTensor({x.shape[0], x.shape[1], x.shape[2], outputs});
    writer_.addOperator(BuiltinOperator::depthwiseConv2d, {x.index, w.index, b.index}, {y.index},
                        modelwriting::depthwiseConv2DOptions(Padding::same, 1, outputs / x.channels(), activation));
    return y;
}

Tensor NetworkBuilder::averagePool(const Tensor& x, int size) {
    Tensor y = newTensor({x.shape[0], x.shape[1] / size, x.shape[2] / size, x.channels()});
    writer_.addOperator(BuiltinOperator::averagePool2d, {x.index}, {y.index},
                        modelwriting::pool2DOptions(Padding::valid, size, size));
    return y;
}

Tensor NetworkBuilder::logistic(const Tensor& x) {
    Tensor y = newTensor(x.shape);
    writer_.addOperator(BuiltinOperator::logistic, {x.index}, {y.index});
    return y;
}

Tensor NetworkBuilder::relu(const Tensor& x) {
    Tensor y = newTensor(x.shape);
    writer_.addOperator(BuiltinOperator::relu, {x.index}, {y.index});
    return y;
}

namespace {

// The broadcast shape of two NHWC shapes of equal rank.
std::vector<std::int32_t> broadcast(const Tensor& a, const Tensor& b) {
    std::vector<std::int32_t> shape(a.shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        shape[i] = std::max(a.shape[i], b.shape[i]);
    }
    return shape;
}

} // namespace

Tensor NetworkBuilder::add(const Tensor& a, const Tensor& b, Activation activation) {
    Tensor y = newTensor(broadcast(a, b));
    writer_.addOperator(BuiltinOperator::add, {a.index, b.index}, {y.index}, modelwriting::addOptions(activation));
    return y;
}

Tensor NetworkBuilder::multiply(const Tensor& a, const Tensor& b, Activation activation) {
    Tensor y = newTensor(broadcast(a, b));
    writer_.addOperator(BuiltinOperator::mul, {a.index, b.index}, {y.index}, modelwriting::mulOptions(activation));
    return y;
}

Tensor NetworkBuilder::concatenateChannels(const std::vector<Tensor>& parts) {
    std::vector<std::int32_t> inputs;
    auto shape = parts.front().shape;
    shape.back() = 0;
    for (const auto& part : parts) {
        inputs.push_back(part.index);
        shape.back() += part.channels();
    }
    Tensor y = newTensor(shape);
    writer_.addOperator(BuiltinOperator::concatenation, inputs, {y.index}, modelwriting::concatenationOptions(3));
    return y;
}

std::vector<std::uint8_t> NetworkBuilder::finish(const std::vector<Tensor>& inputs, const Tensor& output) {
    std::vector<std::int32_t> indices;
    for (const auto& input : inputs) {
        indices.push_back(input.index);
    }
    writer_.setGraphInputs(indices);
    writer_.setGraphOutputs({output.index});
    return writer_.serialize();
}

} // namespace modelbuilder
