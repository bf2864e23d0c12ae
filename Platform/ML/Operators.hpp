#pragma once

#include "Platform/ML/OperatorContext.hpp"

namespace ml {

// Makes the step that runs one operator, after checking that its tensors fit; throws
// MLModelError(unsupported) for an operator or form the runtime does not run.
using OperatorBuilder = PlanStep (*)(const OperatorContext& context);

// The builder for `op`, or null when the runtime has none. DEQUANTIZE has none: the plan folds it
// into the constant it converts.
OperatorBuilder findOperatorBuilder(const TFLiteModel::Operator& op);

// One builder per operator family, in the files of the same names.
PlanStep buildConvolution(const OperatorContext& context);          // CONV_2D
PlanStep buildDepthwiseConvolution(const OperatorContext& context); // DEPTHWISE_CONV_2D
PlanStep buildAdd(const OperatorContext& context);                  // ADD
PlanStep buildMultiply(const OperatorContext& context);             // MUL
PlanStep buildPReLU(const OperatorContext& context);                // PRELU
PlanStep buildReLU(const OperatorContext& context);                 // RELU
PlanStep buildLogistic(const OperatorContext& context);             // LOGISTIC
PlanStep buildMaxPooling(const OperatorContext& context);           // MAX_POOL_2D
PlanStep buildAveragePooling(const OperatorContext& context);       // AVERAGE_POOL_2D
PlanStep buildPad(const OperatorContext& context);                  // PAD
PlanStep buildReshape(const OperatorContext& context);              // RESHAPE
PlanStep buildConcatenation(const OperatorContext& context);        // CONCATENATION
PlanStep buildStridedSlice(const OperatorContext& context);         // STRIDED_SLICE
// MediaPipe's custom operators of the attention face mesh.
PlanStep buildLandmarksToTransformMatrix(const OperatorContext& context);
PlanStep buildTransformTensorBilinear(const OperatorContext& context);
PlanStep buildTransformLandmarks(const OperatorContext& context);

// Output size of a convolution or pooling window along one axis, as TFLite computes it.
std::size_t windowOutputSize(std::size_t input, std::size_t window, std::size_t stride, std::size_t dilation,
                             tflite::Padding padding);

// A stride, dilation or window size from an operator's options, refused outside 1..4096.
std::size_t windowParameter(const OperatorContext& context, std::int32_t value, const char* what);
tflite::Padding windowPadding(const OperatorContext& context, std::int8_t value);

// A step that runs a created XNNPACK operator, set up with `pool`, on that pool.
PlanStep xnnStep(const OperatorContext& context, std::shared_ptr<XnnOperator> op, pthreadpool_t pool);

} // namespace ml
