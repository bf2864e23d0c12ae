/*
 * Maps each TFLite operator to the function that builds its plan step, and holds the window
 * arithmetic and option checks shared by convolution and pooling builders. It also wraps a created
 * XNNPACK operator into a step.
 */
#include "Platform/ML/Operators.hpp"

#include <map>
#include <string>

namespace ml {

OperatorBuilder findOperatorBuilder(const TFLiteModel::Operator& op) {
    using namespace tflite::BuiltinOperator;
    // Builtins are keyed by operator code and customs by custom name. Both maps are built once, on
    // first call.
    static const std::map<std::int32_t, OperatorBuilder> builtins = {
        {conv2d, buildConvolution}, {depthwiseConv2d, buildDepthwiseConvolution},
        {add, buildAdd},           {mul, buildMultiply},
        {prelu, buildPReLU},       {relu, buildReLU},
        {logistic, buildLogistic}, {maxPool2d, buildMaxPooling},
        {averagePool2d, buildAveragePooling}, {pad, buildPad},
        {reshape, buildReshape},   {concatenation, buildConcatenation},
        {stridedSlice, buildStridedSlice},
    };
    static const std::map<std::string, OperatorBuilder> customs = {
        {"Landmarks2TransformMatrix", buildLandmarksToTransformMatrix},
        {"TransformTensorBilinear", buildTransformTensorBilinear},
        {"TransformLandmarks", buildTransformLandmarks},
    };
    // A custom operator never falls back to the builtin map.
    if (op.builtinCode == custom) {
        const auto found = customs.find(op.customCode);
        return found == customs.end() ? nullptr : found->second;
    }
    const auto found = builtins.find(op.builtinCode);
    return found == builtins.end() ? nullptr : found->second;
}

std::size_t windowOutputSize(std::size_t input, std::size_t window, std::size_t stride, std::size_t dilation,
                             tflite::Padding padding) {
    if (padding == tflite::Padding::same) {
        // SAME ignores window and dilation: ceil(input / stride), so 7 with stride 2 gives 4.
        return (input + stride - 1) / stride;
    }
    // VALID: window 3, dilation 1 gives effective 3; input 7, stride 2 gives (7 - 3) / 2 + 1 = 3.
    // An input smaller than the window gives 0.
    const std::size_t effective = (window - 1) * dilation + 1;
    return input < effective ? 0 : (input - effective) / stride + 1;
}

std::size_t windowParameter(const OperatorContext& context, std::int32_t value, const char* what) {
    if (value < 1 || value > 4096) {
        context.refuse(std::string(what) + " " + std::to_string(value) + " is out of range");
    }
    return static_cast<std::size_t>(value);
}

tflite::Padding windowPadding(const OperatorContext& context, std::int8_t value) {
    // Only the two schema values, SAME and VALID, are accepted.
    if (value != 0 && value != 1) {
        context.refuse("padding " + std::to_string(value) + " is unknown");
    }
    return static_cast<tflite::Padding>(value);
}

PlanStep xnnStep(const OperatorContext& context, std::shared_ptr<XnnOperator> op, pthreadpool_t pool) {
    // The lambda holds the shared_ptr, so the XNNPACK operator lives as long as the step. The name
    // is computed once, at build time.
    return [op = std::move(op), pool, what = context.describe()] {
        checkXnnStatus(xnn_run_operator(op->get(), pool), what);
    };
}

} // namespace ml
