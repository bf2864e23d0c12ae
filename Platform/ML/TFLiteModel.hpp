#pragma once

#include "Platform/ML/FlatTable.hpp"
#include "Platform/ML/TFLiteSchema.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ml {

// The parts of a TFLite model file that this runtime runs: one subgraph of float tensors and
// operators in execution order. Read with FlatBufferReader from the published schema's field ids.
class TFLiteModel {
public:
    using TensorType = tflite::TensorType;

    struct Tensor {
        std::string name;
        std::vector<std::int32_t> shape;
        TensorType type = TensorType::float32;
        // The constant contents, empty for tensors computed while running.
        std::span<const std::uint8_t> data;

        std::size_t elementCount() const;
    };

    struct Operator {
        std::int32_t builtinCode = 0; // a tflite::BuiltinOperator value
        std::string customCode;
        std::vector<std::int32_t> inputs;  // tensor indices; -1 marks an omitted optional input
        std::vector<std::int32_t> outputs;
        std::optional<FlatTable> options; // the builtin options table, when present
        std::span<const std::uint8_t> customOptions;
    };

    // Parses the file's bytes; throws MLModelError when they are not a model of that form.
    explicit TFLiteModel(std::vector<std::uint8_t> bytes);
    TFLiteModel(const TFLiteModel&) = delete;
    TFLiteModel& operator=(const TFLiteModel&) = delete;

    const std::vector<Tensor>& tensors() const { return tensors_; }
    const std::vector<Operator>& operators() const { return operators_; }
    const std::vector<std::int32_t>& inputs() const { return inputs_; }
    const std::vector<std::int32_t>& outputs() const { return outputs_; }

    // The index of the tensor named `name`, or nothing.
    std::optional<std::int32_t> tensorNamed(const std::string& name) const;

private:
    void readTensors(const FlatTable& subgraph, const std::vector<FlatTable>& buffers);
    void readOperators(const FlatTable& subgraph, const FlatTable& model);
    std::vector<std::int32_t> tensorIndices(std::span<const std::int32_t> indices, bool allowOmitted) const;

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<FlatBufferReader> reader_;
    std::vector<Tensor> tensors_;
    std::vector<Operator> operators_;
    std::vector<std::int32_t> inputs_;
    std::vector<std::int32_t> outputs_;
};

} // namespace ml
