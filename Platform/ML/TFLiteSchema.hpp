#pragma once

#include <cstdint>
#include <string>

// The numbers of the TFLite flatbuffer schema (tensorflow/lite/schema/schema.fbs) that this
// runtime reads and the model tool writes: the field ids of the tables used, in the schema's
// declaration order, the builtin operator codes, the options union's type numbers and the enums.
// Only these few are needed, so they are written here instead of generating code from the schema.
namespace ml::tflite {

namespace ModelField {
inline constexpr int version = 0;       // uint
inline constexpr int operatorCodes = 1; // [OperatorCode]
inline constexpr int subgraphs = 2;     // [SubGraph]
inline constexpr int description = 3;   // string
inline constexpr int buffers = 4;       // [Buffer]
} // namespace ModelField

namespace OperatorCodeField {
inline constexpr int deprecatedBuiltinCode = 0; // byte
inline constexpr int customCode = 1;            // string
inline constexpr int version = 2;               // int, 1 when absent
inline constexpr int builtinCode = 3;           // int, absent in files written before it existed
} // namespace OperatorCodeField

namespace SubGraphField {
inline constexpr int tensors = 0;   // [Tensor]
inline constexpr int inputs = 1;    // [int]
inline constexpr int outputs = 2;   // [int]
inline constexpr int operators = 3; // [Operator]
inline constexpr int name = 4;      // string
} // namespace SubGraphField

namespace TensorField {
inline constexpr int shape = 0;        // [int]
inline constexpr int type = 1;         // TensorType (byte), FLOAT32 when absent
inline constexpr int buffer = 2;       // uint, index into Model.buffers; 0 is the empty buffer
inline constexpr int name = 3;         // string
inline constexpr int quantization = 4; // QuantizationParameters
inline constexpr int isVariable = 5;   // bool
inline constexpr int sparsity = 6;     // SparsityParameters
} // namespace TensorField

namespace QuantizationField {
inline constexpr int scale = 2; // [float]
} // namespace QuantizationField

namespace BufferField {
inline constexpr int data = 0; // [ubyte]
} // namespace BufferField

namespace OperatorField {
inline constexpr int opcodeIndex = 0;        // uint
inline constexpr int inputs = 1;             // [int], -1 for an omitted optional input
inline constexpr int outputs = 2;            // [int]
inline constexpr int builtinOptionsType = 3; // BuiltinOptions union type (ubyte)
inline constexpr int builtinOptions = 4;     // the union's table
inline constexpr int customOptions = 5;      // [ubyte], a flexbuffer for the custom operators here
} // namespace OperatorField

enum class TensorType : std::int8_t { float32 = 0, float16 = 1, int32 = 2 };

namespace BuiltinOperator {
inline constexpr std::int32_t add = 0;
inline constexpr std::int32_t averagePool2d = 1;
inline constexpr std::int32_t concatenation = 2;
inline constexpr std::int32_t conv2d = 3;
inline constexpr std::int32_t depthwiseConv2d = 4;
inline constexpr std::int32_t dequantize = 6;
inline constexpr std::int32_t logistic = 14;
inline constexpr std::int32_t maxPool2d = 17;
inline constexpr std::int32_t mul = 18;
inline constexpr std::int32_t relu = 19;
inline constexpr std::int32_t reshape = 22;
inline constexpr std::int32_t custom = 32;
inline constexpr std::int32_t pad = 34;
inline constexpr std::int32_t stridedSlice = 45;
inline constexpr std::int32_t prelu = 54;
} // namespace BuiltinOperator

// The schema's name of a builtin operator code, or "BUILTIN_<code>" for codes not listed above.
std::string builtinOperatorName(std::int32_t code);

// BuiltinOptions union type numbers.
namespace OptionsType {
inline constexpr std::uint8_t conv2d = 1;
inline constexpr std::uint8_t depthwiseConv2d = 2;
inline constexpr std::uint8_t pool2d = 5;
inline constexpr std::uint8_t concatenation = 10;
inline constexpr std::uint8_t add = 11;
inline constexpr std::uint8_t reshape = 17;
inline constexpr std::uint8_t mul = 21;
inline constexpr std::uint8_t pad = 22;
inline constexpr std::uint8_t stridedSlice = 32;
} // namespace OptionsType

enum class Padding : std::int8_t { same = 0, valid = 1 };
enum class Activation : std::int8_t { none = 0, relu = 1, reluMinus1To1 = 2, relu6 = 3 };

namespace Conv2DOptionsField {
inline constexpr int padding = 0;         // Padding
inline constexpr int strideW = 1;         // int
inline constexpr int strideH = 2;         // int
inline constexpr int activation = 3;      // ActivationFunctionType
inline constexpr int dilationWFactor = 4; // int, 1 when absent
inline constexpr int dilationHFactor = 5; // int, 1 when absent
} // namespace Conv2DOptionsField

namespace DepthwiseConv2DOptionsField {
inline constexpr int padding = 0;
inline constexpr int strideW = 1;
inline constexpr int strideH = 2;
inline constexpr int depthMultiplier = 3;
inline constexpr int activation = 4;
inline constexpr int dilationWFactor = 5;
inline constexpr int dilationHFactor = 6;
} // namespace DepthwiseConv2DOptionsField

namespace Pool2DOptionsField {
inline constexpr int padding = 0;
inline constexpr int strideW = 1;
inline constexpr int strideH = 2;
inline constexpr int filterWidth = 3;
inline constexpr int filterHeight = 4;
inline constexpr int activation = 5;
} // namespace Pool2DOptionsField

namespace ConcatenationOptionsField {
inline constexpr int axis = 0;       // int
inline constexpr int activation = 1; // ActivationFunctionType
} // namespace ConcatenationOptionsField

// AddOptions and MulOptions both start with the activation.
namespace ArithmeticOptionsField {
inline constexpr int activation = 0;
} // namespace ArithmeticOptionsField

namespace StridedSliceOptionsField {
inline constexpr int beginMask = 0;
inline constexpr int endMask = 1;
inline constexpr int ellipsisMask = 2;
inline constexpr int newAxisMask = 3;
inline constexpr int shrinkAxisMask = 4;
} // namespace StridedSliceOptionsField

} // namespace ml::tflite
