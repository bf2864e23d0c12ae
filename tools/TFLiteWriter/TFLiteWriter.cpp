/*
 * Builds a TFLite flatbuffer model in memory. Tensors, data buffers, operators and a deduplicated
 * list of operator codes are first collected as plain records; operators refer to tensors by index
 * and to codes by their position in codes_. serialize then emits these records with the
 * flatbuffers builder, creating every vector, string and nested table before the table that points
 * at it: buffers, tensors, operators, codes, then the subgraph and last the model root. The free
 * functions describe builtin options as lists of field ids and values, which writeOptions turns
 * into tables.
 */
#include "tools/TFLiteWriter/TFLiteWriter.hpp"

#include "Platform/ML/Float16.hpp"

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <cstring>

namespace modelwriting {

namespace {

using namespace ml::tflite;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using flatbuffers::uoffset_t;

// A flatbuffer vtable begins with two 16-bit entries, the vtable size and the table size, so field
// 0 sits at byte 4 and field n at 4 + 2n; field 3, for example, maps to 10.
flatbuffers::voffset_t slot(int field) { return static_cast<flatbuffers::voffset_t>(4 + 2 * field); }

// Enum codes are stored as signed bytes in the options tables.
std::int8_t code(Activation activation) { return static_cast<std::int8_t>(activation); }
std::int8_t code(Padding padding) { return static_cast<std::int8_t>(padding); }

// Writes one options table and returns an untyped offset, which the operator stores under
// builtinOptions beside its union type.
Offset<void> writeOptions(FlatBufferBuilder& builder, const OptionsTable& options) {
    // Vectors must be finished before the table that points at them starts.
    std::vector<std::pair<int, Offset<flatbuffers::Vector<std::int32_t>>>> vectors;
    for (const auto& [field, value] : options.fields) {
        if (const auto* list = std::get_if<std::vector<std::int32_t>>(&value)) {
            vectors.emplace_back(field, builder.CreateVector(*list));
        }
    }
    // Scalars go in through the two-argument AddElement, which has no default to compare against,
    // so even a zero value is stored.
    const uoffset_t start = builder.StartTable();
    for (const auto& [field, value] : options.fields) {
        // A value holding a vector matches none of these branches; its offset was created in the
        // first pass.
        if (const auto* byte = std::get_if<std::int8_t>(&value)) {
            builder.AddElement<std::int8_t>(slot(field), *byte);
        } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
            builder.AddElement<std::int32_t>(slot(field), *integer);
        } else if (const auto* number = std::get_if<float>(&value)) {
            builder.AddElement<float>(slot(field), *number);
        }
    }
    // Adds the offsets of the vectors created before StartTable, each under the field id recorded
    // in the first pass.
    for (const auto& [field, vector] : vectors) {
        builder.AddOffset(slot(field), vector);
    }
    return Offset<void>(builder.EndTable(start));
}

} // namespace

// One stride value fills both strideW and strideH.
OptionsTable conv2DOptions(Padding padding, int stride, Activation activation) {
    namespace F = Conv2DOptionsField;
    return {OptionsType::conv2d,
            {{F::padding, code(padding)}, {F::strideW, stride}, {F::strideH, stride}, {F::activation, code(activation)}}};
}

// The depth multiplier is stored next to the stride and padding.
OptionsTable depthwiseConv2DOptions(Padding padding, int stride, int depthMultiplier, Activation activation) {
    namespace F = DepthwiseConv2DOptionsField;
    return {OptionsType::depthwiseConv2d,
            {{F::padding, code(padding)},
             {F::strideW, stride},
             {F::strideH, stride},
             {F::depthMultiplier, depthMultiplier},
             {F::activation, code(activation)}}};
}

// Pooling uses a square window, so filterSize fills both filterWidth and filterHeight.
OptionsTable pool2DOptions(Padding padding, int stride, int filterSize, Activation activation) {
    namespace F = Pool2DOptionsField;
    return {OptionsType::pool2d,
            {{F::padding, code(padding)},
             {F::strideW, stride},
             {F::strideH, stride},
             {F::filterWidth, filterSize},
             {F::filterHeight, filterSize},
             {F::activation, code(activation)}}};
}

// Add and mul differ only in their union type; both carry the activation in
// ArithmeticOptionsField::activation.
OptionsTable addOptions(Activation activation) {
    return {OptionsType::add, {{ArithmeticOptionsField::activation, code(activation)}}};
}

OptionsTable mulOptions(Activation activation) {
    return {OptionsType::mul, {{ArithmeticOptionsField::activation, code(activation)}}};
}

OptionsTable concatenationOptions(int axis) {
    return {OptionsType::concatenation, {{ConcatenationOptionsField::axis, axis}}};
}

// Field 0 holds the new shape as an int32 vector, which writeOptions writes as a vector offset.
OptionsTable reshapeOptions(std::vector<std::int32_t> newShape) {
    return {OptionsType::reshape, {{0, std::move(newShape)}}};
}

// Tensor indices count from 0 in the order of addition, and operators and graph inputs and outputs
// refer to them. Buffer 0 marks a tensor without stored data.
int TFLiteWriter::addTensor(const std::string& name, std::vector<std::int32_t> shape, TensorType type) {
    tensors_.push_back({name, std::move(shape), type, 0});
    return static_cast<int>(tensors_.size() - 1);
}

int TFLiteWriter::addTensorWithData(const std::string& name, std::vector<std::int32_t> shape, TensorType type,
                                    std::span<const std::uint8_t> bytes) {
    // Copies the bytes into a new buffer. Because buffers_ starts with the empty buffer 0, the
    // first constant gets buffer 1.
    buffers_.emplace_back(bytes.begin(), bytes.end());
    tensors_.push_back({name, std::move(shape), type, static_cast<std::uint32_t>(buffers_.size() - 1)});
    return static_cast<int>(tensors_.size() - 1);
}

// Adds two tensors and one operator: the half-precision data and a float32 tensor filled by
// DEQUANTIZE. The returned index is the widened tensor, so later operators read float32. Operators
// are kept in the order added, so this DEQUANTIZE precedes every operator added afterwards.
int TFLiteWriter::addConstant(const std::string& name, std::vector<std::int32_t> shape, std::span<const float> values) {
    std::vector<std::uint16_t> halves(values.size());
    ml::convertFloatToHalf(values.data(), halves.data(), values.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(halves.data());
    // Each half takes 2 bytes, so 10 floats become a 20-byte buffer.
    const int stored = addTensorWithData(name, shape, TensorType::float16, {bytes, halves.size() * 2});
    // Uses addTensor's default type, float32, and has no buffer.
    const int widened = addTensor(name + "_dequantize", shape);
    addOperator(BuiltinOperator::dequantize, {stored}, {widened});
    return widened;
}

int TFLiteWriter::addFloat32Constant(const std::string& name, std::vector<std::int32_t> shape,
                                     std::span<const float> values) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    // The floats are copied as they lie in memory, 4 bytes each, with no DEQUANTIZE step.
    return addTensorWithData(name, std::move(shape), TensorType::float32, {bytes, values.size() * sizeof(float)});
}

int TFLiteWriter::addInt32Constant(const std::string& name, std::vector<std::int32_t> shape,
                                   std::span<const std::int32_t> values) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    return addTensorWithData(name, std::move(shape), TensorType::int32, {bytes, values.size() * sizeof(std::int32_t)});
}

// Linear search for an equal builtin and custom pair; a new pair is appended. The returned
// position becomes the operator's opcode index, so three CONV_2D operators and one DEQUANTIZE
// share two entries.
std::size_t TFLiteWriter::codeIndex(const Code& code) {
    const auto found = std::find(codes_.begin(), codes_.end(), code);
    if (found != codes_.end()) {
        return static_cast<std::size_t>(found - codes_.begin());
    }
    codes_.push_back(code);
    return codes_.size() - 1;
}

// Builtin operators carry an empty custom string, so each builtin code maps to exactly one entry.
void TFLiteWriter::addOperator(std::int32_t builtinCode, std::vector<std::int32_t> inputs,
                               std::vector<std::int32_t> outputs, OptionsTable options) {
    operators_.push_back({codeIndex({builtinCode, {}}), std::move(inputs), std::move(outputs), std::move(options), {}});
}

// Custom operators all use the CUSTOM builtin code, paired with their name, so each distinct name
// gets its own entry. They carry raw flexbuffer options instead of a builtin options table.
void TFLiteWriter::addCustomOperator(const std::string& customCode, std::vector<std::int32_t> inputs,
                                     std::vector<std::int32_t> outputs, std::vector<std::uint8_t> flexbufferOptions) {
    operators_.push_back({codeIndex({BuiltinOperator::custom, customCode}), std::move(inputs), std::move(outputs), {},
                          std::move(flexbufferOptions)});
}

std::vector<std::uint8_t> TFLiteWriter::serialize() const {
    // Starts with 64 KiB of capacity; the builder grows as needed.
    FlatBufferBuilder builder(1 << 16);

    std::vector<Offset<void>> buffers;
    // Every buffer becomes a table. Empty data, including buffer 0, gives a table with no data
    // field.
    for (const auto& data : buffers_) {
        Offset<flatbuffers::Vector<std::uint8_t>> bytes;
        if (!data.empty()) {
            // Aligned so that readers may use the weights in place.
            builder.ForceVectorAlignment(data.size(), 1, 16);
            bytes = builder.CreateVector(data);
        }
        const uoffset_t start = builder.StartTable();
        if (!data.empty()) {
            builder.AddOffset(slot(BufferField::data), bytes);
        }
        buffers.push_back(Offset<void>(builder.EndTable(start)));
    }

    std::vector<Offset<void>> tensors;
    for (const auto& tensor : tensors_) {
        // Shape and name are created before StartTable because no other object may be written
        // while a table is open.
        const auto shape = builder.CreateVector(tensor.shape);
        const auto name = builder.CreateString(tensor.name);
        const uoffset_t start = builder.StartTable();
        builder.AddOffset(slot(TensorField::shape), shape);
        // With defaults of 0, a type code of 0 or buffer 0 is left out of the table, and readers
        // take the missing field as 0.
        builder.AddElement<std::int8_t>(slot(TensorField::type), static_cast<std::int8_t>(tensor.type), 0);
        builder.AddElement<std::uint32_t>(slot(TensorField::buffer), tensor.buffer, 0);
        builder.AddOffset(slot(TensorField::name), name);
        tensors.push_back(Offset<void>(builder.EndTable(start)));
    }

    std::vector<Offset<void>> operators;
    for (const auto& op : operators_) {
        const auto inputs = builder.CreateVector(op.inputs);
        const auto outputs = builder.CreateVector(op.outputs);
        // Options are built only when a union type is set. They are written before this operator's
        // StartTable, for the same reason as the vectors.
        const auto options = op.options.unionType != 0 ? writeOptions(builder, op.options) : Offset<void>();
        const auto custom = op.customOptions.empty() ? Offset<flatbuffers::Vector<std::uint8_t>>()
                                                     : builder.CreateVector(op.customOptions);
        const uoffset_t start = builder.StartTable();
        // op.code is the operator's position in codes_, which readers use to index the operator
        // codes vector.
        builder.AddElement<std::uint32_t>(slot(OperatorField::opcodeIndex), static_cast<std::uint32_t>(op.code), 0);
        builder.AddOffset(slot(OperatorField::inputs), inputs);
        builder.AddOffset(slot(OperatorField::outputs), outputs);
        if (op.options.unionType != 0) {
            // The union type and its options offset are written together, because readers need the
            // type to decode the table.
            builder.AddElement<std::uint8_t>(slot(OperatorField::builtinOptionsType), op.options.unionType, 0);
            builder.AddOffset(slot(OperatorField::builtinOptions), options);
        }
        if (!op.customOptions.empty()) {
            builder.AddOffset(slot(OperatorField::customOptions), custom);
        }
        operators.push_back(Offset<void>(builder.EndTable(start)));
    }

    std::vector<Offset<void>> codes;
    for (const auto& code : codes_) {
        const auto custom = code.custom.empty() ? Offset<flatbuffers::String>() : builder.CreateString(code.custom);
        const uoffset_t start = builder.StartTable();
        // The byte-sized field holds codes below 127; newer readers take the larger of the two.
        builder.AddElement<std::int8_t>(slot(OperatorCodeField::deprecatedBuiltinCode),
                                        static_cast<std::int8_t>(std::min(code.builtin, 127)), 0);
        if (!code.custom.empty()) {
            builder.AddOffset(slot(OperatorCodeField::customCode), custom);
        }
        // The value equals its default of 1, so the field is left out, and readers take the
        // missing version as 1.
        builder.AddElement<std::int32_t>(slot(OperatorCodeField::version), 1, 1);
        // The full code goes in the 32-bit field and is left out when it is 0.
        builder.AddElement<std::int32_t>(slot(OperatorCodeField::builtinCode), code.builtin, 0);
        codes.push_back(Offset<void>(builder.EndTable(start)));
    }

    // Every vector and the name are finished before the subgraph table starts.
    const auto tensorVector = builder.CreateVector(tensors);
    const auto inputVector = builder.CreateVector(inputs_);
    const auto outputVector = builder.CreateVector(outputs_);
    const auto operatorVector = builder.CreateVector(operators);
    const auto subgraphName = builder.CreateString("main");
    uoffset_t start = builder.StartTable();
    builder.AddOffset(slot(SubGraphField::tensors), tensorVector);
    builder.AddOffset(slot(SubGraphField::inputs), inputVector);
    builder.AddOffset(slot(SubGraphField::outputs), outputVector);
    builder.AddOffset(slot(SubGraphField::operators), operatorVector);
    builder.AddOffset(slot(SubGraphField::name), subgraphName);
    const Offset<void> subgraph(builder.EndTable(start));

    const auto codeVector = builder.CreateVector(codes);
    // The model always holds exactly one subgraph.
    const auto subgraphVector = builder.CreateVector(std::vector<Offset<void>>{subgraph});
    const auto description = builder.CreateString("Glimsora model tool");
    const auto bufferVector = builder.CreateVector(buffers);
    start = builder.StartTable();
    // Schema version 3, which is also stored because it differs from the default of 0.
    builder.AddElement<std::uint32_t>(slot(ModelField::version), 3, 0);
    builder.AddOffset(slot(ModelField::operatorCodes), codeVector);
    builder.AddOffset(slot(ModelField::subgraphs), subgraphVector);
    builder.AddOffset(slot(ModelField::description), description);
    builder.AddOffset(slot(ModelField::buffers), bufferVector);
    const Offset<void> model(builder.EndTable(start));
    // Finish writes the root offset with the TFL3 file identifier after it.
    builder.Finish(model, "TFL3");
    // Copies the finished bytes out, because the builder owns its storage and is destroyed on
    // return.
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

} // namespace modelwriting
