/*
 * Turns the bytes of a TFLite model file into lists of tensors, graph inputs and outputs, and
 * operators that the rest of the runtime reads through the accessors. The constructor keeps the
 * bytes and opens a FlatBufferReader over them. It requires exactly one subgraph, then reads the
 * tensors, the graph's input and output indices, and the operators, in that order. Tensors must
 * come first because tensorIndices checks each index against tensors_. Every rejection goes
 * through refuse, which throws MLModelError: invalidPackage for damaged data and unsupported for
 * forms this runtime does not run.
 */
#include "Platform/ML/TFLiteModel.hpp"

#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/TFLiteSchema.hpp"

#include <algorithm>
#include <limits>

namespace ml {

namespace {

using namespace tflite;

// Marked noreturn so callers can use it on paths that must not continue, with no value returned
// after it.
[[noreturn]] void refuse(MLModelError::Code code, const std::string& message) { throw MLModelError(code, message); }

// Only float32, float16 and int32 get past the type check in readTensors, so every type but
// float16 takes 4 bytes.
std::size_t elementSize(TensorType type) {
    return type == TensorType::float16 ? 2 : 4;
}

} // namespace

// The product of the dimensions, so an empty shape (a scalar) gives 1 and any zero dimension gives
// 0; readTensors caps every tensor it accepts at 2^26 elements, so this cannot overflow for them.
std::size_t TFLiteModel::Tensor::elementCount() const {
    std::size_t count = 1;
    for (const auto dimension : shape) {
        count *= static_cast<std::size_t>(dimension);
    }
    return count;
}

TFLiteModel::TFLiteModel(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    // The reader is given a span over the member bytes_, so bytes_ must stay where it is for the
    // model's lifetime, which is why copying is deleted.
    reader_ = std::make_unique<FlatBufferReader>(std::span<const std::uint8_t>(bytes_));
    const FlatTable model = reader_->root();
    const auto subgraphs = model.tables(ModelField::subgraphs);
    if (subgraphs.size() != 1) {
        refuse(MLModelError::Code::unsupported, "The model has " + std::to_string(subgraphs.size()) +
                                                     " subgraphs; this runtime runs models with one.");
    }
    const FlatTable& subgraph = subgraphs.front();
    // Tensors must be read before the input and output indices below, because tensorIndices
    // validates them against tensors_.size().
    readTensors(subgraph, model.tables(ModelField::buffers));
    inputs_ = tensorIndices(subgraph.vector<std::int32_t>(SubGraphField::inputs), false);
    outputs_ = tensorIndices(subgraph.vector<std::int32_t>(SubGraphField::outputs), false);
    readOperators(subgraph, model);
}

void TFLiteModel::readTensors(const FlatTable& subgraph, const std::vector<FlatTable>& buffers) {
    for (const auto& table : subgraph.tables(SubGraphField::tensors)) {
        Tensor tensor;
        tensor.name = table.string(TensorField::name);
        const auto shape = table.vector<std::int32_t>(TensorField::shape);
        tensor.shape.assign(shape.begin(), shape.end());
        std::size_t count = 1;
        for (const auto dimension : tensor.shape) {
            // At most 2^26 elements (256 MB of floats), so sizes cannot overflow and a damaged
            // shape cannot ask for absurd memory.
            if (dimension < 0 || (dimension > 0 && count > (std::size_t{1} << 26) / static_cast<std::size_t>(dimension))) {
                // Reached for a negative dimension or when the running product would pass 2^26:
                // shape [1, 8192, 8192] passes because 8192 is not above 2^26 / 8192 = 8192, but
                // [1, 8192, 8193] is refused because 8192 > 2^26 / 8193 = 8191.
                refuse(MLModelError::Code::invalidPackage, "Tensor " + tensor.name + " has an invalid shape.");
            }
            count *= static_cast<std::size_t>(dimension);
        }
        // An absent type reads as 0, which is float32; 0 to 2 are exactly the three TensorType
        // values.
        const auto type = table.scalar<std::int8_t>(TensorField::type, 0);
        if (type < 0 || type > 2) {
            refuse(MLModelError::Code::unsupported,
                   "Tensor " + tensor.name + " has type " + std::to_string(type) + ", which this runtime does not run.");
        }
        tensor.type = static_cast<TensorType>(type);
        if (table.scalar<std::uint8_t>(TensorField::isVariable, 0) != 0 || table.has(TensorField::sparsity)) {
            refuse(MLModelError::Code::unsupported, "Tensor " + tensor.name + " is variable or sparse.");
        }
        // A quantization table with an empty scale vector is accepted; only scales that are
        // actually present refuse the tensor.
        if (const auto quantization = table.table(TensorField::quantization);
            quantization && !quantization->vector<float>(QuantizationField::scale).empty()) {
            refuse(MLModelError::Code::unsupported, "Tensor " + tensor.name + " is quantized.");
        }
        const auto bufferIndex = table.scalar<std::uint32_t>(TensorField::buffer, 0);
        // Buffer 0 is the schema's empty buffer, so it passes even when the model has no buffers
        // at all and is never read.
        if (bufferIndex >= buffers.size() && bufferIndex != 0) {
            refuse(MLModelError::Code::invalidPackage, "Tensor " + tensor.name + " names a missing buffer.");
        }
        if (bufferIndex != 0) {
            tensor.data = buffers[bufferIndex].vector<std::uint8_t>(BufferField::data);
            // Empty data marks a tensor computed while running; otherwise the bytes must match the
            // shape exactly, e.g. a float16 [2, 3] tensor needs 6 x 2 = 12 bytes.
            if (!tensor.data.empty() && tensor.data.size() != count * elementSize(tensor.type)) {
                refuse(MLModelError::Code::invalidPackage,
                       "Tensor " + tensor.name + " holds " + std::to_string(tensor.data.size()) +
                           " bytes, which does not fit its shape.");
            }
        }
        tensors_.push_back(std::move(tensor));
    }
}

// With 5 tensors, indices 0 to 4 pass and 5 is refused; -1 passes only when allowOmitted is set,
// which is the case for operator inputs only.
std::vector<std::int32_t> TFLiteModel::tensorIndices(std::span<const std::int32_t> indices, bool allowOmitted) const {
    for (const auto index : indices) {
        const bool omitted = allowOmitted && index == -1;
        if (!omitted && (index < 0 || static_cast<std::size_t>(index) >= tensors_.size())) {
            refuse(MLModelError::Code::invalidPackage, "An operator or the graph names a missing tensor.");
        }
    }
    return {indices.begin(), indices.end()};
}

// Collects every operator code first, so each operator can be resolved by its opcodeIndex, and
// then builds the operators in file order.
void TFLiteModel::readOperators(const FlatTable& subgraph, const FlatTable& model) {
    struct Code {
        std::int32_t builtin;
        std::string custom;
    };
    std::vector<Code> codes;
    for (const auto& table : model.tables(ModelField::operatorCodes)) {
        // Older writers fill only the byte-sized deprecated field; newer ones both.
        const auto deprecated = table.scalar<std::int8_t>(OperatorCodeField::deprecatedBuiltinCode, 0);
        const auto builtin = table.scalar<std::int32_t>(OperatorCodeField::builtinCode, 0);
        // An absent field reads as 0, so taking the larger keeps whichever field the writer
        // filled, e.g. deprecated 3 with builtin absent gives 3.
        codes.push_back({std::max<std::int32_t>(deprecated, builtin), table.string(OperatorCodeField::customCode)});
    }
    for (const auto& table : subgraph.tables(SubGraphField::operators)) {
        const auto codeIndex = table.scalar<std::uint32_t>(OperatorField::opcodeIndex, 0);
        if (codeIndex >= codes.size()) {
            refuse(MLModelError::Code::invalidPackage, "An operator names a missing operator code.");
        }
        Operator op;
        op.builtinCode = codes[codeIndex].builtin;
        op.customCode = codes[codeIndex].custom;
        // Operator inputs may hold -1 for an omitted optional input; outputs may not.
        op.inputs = tensorIndices(table.vector<std::int32_t>(OperatorField::inputs), true);
        op.outputs = tensorIndices(table.vector<std::int32_t>(OperatorField::outputs), false);
        op.options = table.table(OperatorField::builtinOptions);
        op.customOptions = table.vector<std::uint8_t>(OperatorField::customOptions);
        operators_.push_back(std::move(op));
    }
}

// A linear scan that returns the lowest index when several tensors share a name.
std::optional<std::int32_t> TFLiteModel::tensorNamed(const std::string& name) const {
    for (std::size_t i = 0; i < tensors_.size(); ++i) {
        if (tensors_[i].name == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    return std::nullopt;
}

} // namespace ml
