/*
 * Maps builtin operator codes to the schema's upper-case names for messages, using the
 * BuiltinOperator constants as case labels.
 */
#include "Platform/ML/TFLiteSchema.hpp"

namespace ml::tflite {

std::string builtinOperatorName(std::int32_t code) {
    switch (code) {
    case BuiltinOperator::add: return "ADD";
    case BuiltinOperator::averagePool2d: return "AVERAGE_POOL_2D";
    case BuiltinOperator::concatenation: return "CONCATENATION";
    case BuiltinOperator::conv2d: return "CONV_2D";
    case BuiltinOperator::depthwiseConv2d: return "DEPTHWISE_CONV_2D";
    case BuiltinOperator::dequantize: return "DEQUANTIZE";
    case BuiltinOperator::logistic: return "LOGISTIC";
    case BuiltinOperator::maxPool2d: return "MAX_POOL_2D";
    case BuiltinOperator::mul: return "MUL";
    case BuiltinOperator::relu: return "RELU";
    case BuiltinOperator::reshape: return "RESHAPE";
    case BuiltinOperator::custom: return "CUSTOM";
    case BuiltinOperator::pad: return "PAD";
    case BuiltinOperator::stridedSlice: return "STRIDED_SLICE";
    case BuiltinOperator::prelu: return "PRELU";
    // Any code without a case gets a generated name, e.g. 9 gives "BUILTIN_9".
    default: return "BUILTIN_" + std::to_string(code);
    }
}

} // namespace ml::tflite
