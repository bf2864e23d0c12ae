#pragma once

#include "Platform/ML/TFLiteSchema.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace modelwriting {

using ml::tflite::Activation;
using ml::tflite::Padding;
using ml::tflite::TensorType;

// One builtin options table: its union type and its fields by schema field id.
struct OptionsTable {
    using Value = std::variant<std::int8_t, std::int32_t, float, std::vector<std::int32_t>>;
    std::uint8_t unionType = 0; // 0: no options
    std::vector<std::pair<int, Value>> fields;
};

OptionsTable conv2DOptions(Padding padding, int stride, Activation activation = Activation::none);
OptionsTable depthwiseConv2DOptions(Padding padding, int stride, int depthMultiplier,
                                    Activation activation = Activation::none);
OptionsTable pool2DOptions(Padding padding, int stride, int filterSize, Activation activation = Activation::none);
OptionsTable addOptions(Activation activation = Activation::none);
OptionsTable mulOptions(Activation activation = Activation::none);
OptionsTable concatenationOptions(int axis);
OptionsTable reshapeOptions(std::vector<std::int32_t> newShape);

// Writes a TFLite model file of one subgraph with the flatbuffers library's low-level builder.
// Tensors and operators are added in execution order; constants are stored as the model tool's
// packages store them (see addConstant).
class TFLiteWriter {
public:
    // A tensor computed while running; returns its index.
    int addTensor(const std::string& name, std::vector<std::int32_t> shape, TensorType type = TensorType::float32);

    // A float constant stored in half precision and widened by a DEQUANTIZE operator, as the
    // published fp16 models store their weights; returns the index of the widened tensor.
    int addConstant(const std::string& name, std::vector<std::int32_t> shape, std::span<const float> values);
    // A float constant stored in single precision; returns its index.
    int addFloat32Constant(const std::string& name, std::vector<std::int32_t> shape, std::span<const float> values);
    int addInt32Constant(const std::string& name, std::vector<std::int32_t> shape, std::span<const std::int32_t> values);

    void addOperator(std::int32_t builtinCode, std::vector<std::int32_t> inputs, std::vector<std::int32_t> outputs,
                     OptionsTable options = {});
    void addCustomOperator(const std::string& customCode, std::vector<std::int32_t> inputs,
                           std::vector<std::int32_t> outputs, std::vector<std::uint8_t> flexbufferOptions);

    void setGraphInputs(std::vector<std::int32_t> inputs) { inputs_ = std::move(inputs); }
    void setGraphOutputs(std::vector<std::int32_t> outputs) { outputs_ = std::move(outputs); }

    const std::vector<std::int32_t>& shapeOf(int tensor) const { return tensors_.at(static_cast<std::size_t>(tensor)).shape; }

    // The finished file.
    std::vector<std::uint8_t> serialize() const;

private:
    struct Tensor {
        std::string name;
        std::vector<std::int32_t> shape;
        TensorType type;
        std::uint32_t buffer; // 0: no data
    };
    struct Operator {
        std::size_t code;
        std::vector<std::int32_t> inputs;
        std::vector<std::int32_t> outputs;
        OptionsTable options;
        std::vector<std::uint8_t> customOptions;
    };
    struct Code {
        std::int32_t builtin;
        std::string custom;
        friend bool operator==(const Code&, const Code&) = default;
    };

    int addTensorWithData(const std::string& name, std::vector<std::int32_t> shape, TensorType type,
                          std::span<const std::uint8_t> bytes);
    std::size_t codeIndex(const Code& code);

    std::vector<Tensor> tensors_;
    std::vector<std::vector<std::uint8_t>> buffers_{{}}; // buffer 0 is the empty buffer
    std::vector<Operator> operators_;
    std::vector<Code> codes_;
    std::vector<std::int32_t> inputs_;
    std::vector<std::int32_t> outputs_;
};

} // namespace modelwriting
