/*
 * Turns TFLite CONV_2D and DEPTHWISE_CONV_2D operators into XNNPACK convolution steps. Each public
 * builder reads its options table into WindowOptions. checkShapes then validates the input, filter
 * and bias against the output shape that windowOutputSize derives. createConvolution creates an
 * NHWC float convolution operator and sets it up once against the operator's tensor memory. A
 * depthwise convolution takes the same path, expressed as a grouped convolution with one group per
 * input channel.
 */
#include "Platform/ML/Operators.hpp"

#include <vector>

namespace ml {

namespace {

// Window parameters shared by both convolution kinds; the builders overwrite every field from the
// options table, so these defaults only hold before that.
struct WindowOptions {
    tflite::Padding padding = tflite::Padding::same;
    std::size_t strideW = 1;
    std::size_t strideH = 1;
    std::size_t dilationW = 1;
    std::size_t dilationH = 1;
    // The raw TFLite fused activation code, later turned into a clamp range by
    // fusedActivationRange.
    std::int8_t activation = 0;
};

// Checks input [N, H, W, C], filter and bias, and computes the output shape that must match.
struct ConvolutionShapes {
    // outputChannels is filter dimension 0 for an ordinary filter [O, KH, KW, I] and dimension 3
    // for a depthwise filter [1, KH, KW, C * M].
    std::size_t batch, inputHeight, inputWidth, inputChannels, kernelHeight, kernelWidth, outputChannels;
};

// Example: input [1, 32, 32, 8] with depthwise filter [1, 3, 3, 16] and multiplier 2 passes,
// because 16 == 8 * 2. The same filter used as an ordinary convolution is refused, because its
// dimension 3 (16) is not 8.
ConvolutionShapes checkShapes(const OperatorContext& context, const WindowOptions& options, bool depthwise,
                              std::size_t depthMultiplier) {
    // The bias is the optional third input, at index 2.
    if (context.inputCount() < 2 || context.inputCount() > 3 || context.outputCount() != 1) {
        context.refuse("it needs an input, a filter, an optional bias and one output");
    }
    const auto& input = context.input(0);
    const auto& filter = context.input(1);
    context.requireRank(input, 4, "input");
    context.requireRank(filter, 4, "filter");
    // Indexes up to dimension 3 of both tensors, so it must come after the two requireRank calls.
    ConvolutionShapes shapes{input.shape[0], input.shape[1], input.shape[2], input.shape[3],
                             filter.shape[1], filter.shape[2], filter.shape[depthwise ? 3 : 0]};
    if (depthwise) {
        if (filter.shape[0] != 1 || shapes.outputChannels != shapes.inputChannels * depthMultiplier) {
            context.refuse("its filter " + shapeText(filter.shape) + " does not fit the input");
        }
    } else if (filter.shape[3] != shapes.inputChannels) {
        context.refuse("its filter " + shapeText(filter.shape) + " does not fit the input's channels");
    }
    if (context.hasInput(2)) {
        context.requireShape(context.input(2), {shapes.outputChannels}, "bias");
    }
    // The returned floats are discarded here; the filter, and the bias when present, are fetched
    // during shape checking, before createConvolution reads them again.
    context.constantFloats(1);
    if (context.hasInput(2)) {
        context.constantFloats(2);
    }
    // Batch and channels pass through unchanged, while height and width follow from kernel size,
    // stride, dilation and padding.
    const std::vector<std::size_t> outputShape = {
        shapes.batch,
        windowOutputSize(shapes.inputHeight, shapes.kernelHeight, options.strideH, options.dilationH, options.padding),
        windowOutputSize(shapes.inputWidth, shapes.kernelWidth, options.strideW, options.dilationW, options.padding),
        shapes.outputChannels};
    context.requireShape(context.output(0), outputShape, "output");
    return shapes;
}

// The filter and bias are passed to XNNPACK at creation, and setup binds fixed input and output
// pointers, so the returned step only has to run the operator.
PlanStep createConvolution(const OperatorContext& context, const WindowOptions& options, const ConvolutionShapes& shapes,
                           bool depthwise) {
    const auto range = fusedActivationRange(context, options.activation);
    // zeroBias must stay alive until the create call below reads it through the raw pointer; it
    // lives until this function returns.
    std::vector<float> zeroBias;
    const float* bias = nullptr;
    if (context.hasInput(2)) {
        bias = context.constantFloats(2).data();
    } else {
        zeroBias.assign(shapes.outputChannels, 0.0f);
        bias = zeroBias.data();
    }
    // SAME padding is requested through XNNPACK's TensorFlow-same flag, which is why all four
    // explicit padding arguments below are 0.
    std::uint32_t flags = options.padding == tflite::Padding::same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
    std::size_t groups = 1;
    std::size_t groupInputChannels = shapes.inputChannels;
    std::size_t groupOutputChannels = shapes.outputChannels;
    if (depthwise) {
        // TFLite's [1, KH, KW, C * M] depthwise filter is XNNPACK's HWGo layout.
        flags |= XNN_FLAG_DEPTHWISE_CONVOLUTION;
        // Example: 8 input and 16 output channels give 8 groups, each with 1 input and 2 outputs.
        groups = shapes.inputChannels;
        groupInputChannels = 1;
        groupOutputChannels = shapes.outputChannels / shapes.inputChannels;
    }
    const auto& output = context.output(0);
    // The work estimate that picks the thread pool. Example: output [1, 16, 16, 32] with a 3x3
    // kernel and 8 group input channels gives 8192 * 9 * 8 = 589,824.
    const std::size_t multiplyAdds = output.count() * shapes.kernelHeight * shapes.kernelWidth * groupInputChannels;
    const auto pool = context.threadPoolFor(multiplyAdds);
    auto op = std::make_shared<XnnOperator>();
    // The two pixel strides are the full input and output channel counts, because the tensors are
    // dense NHWC.
    checkXnnStatus(xnn_create_convolution2d_nhwc_f32(
                       0, 0, 0, 0, static_cast<std::uint32_t>(shapes.kernelHeight),
                       static_cast<std::uint32_t>(shapes.kernelWidth), static_cast<std::uint32_t>(options.strideH),
                       static_cast<std::uint32_t>(options.strideW), static_cast<std::uint32_t>(options.dilationH),
                       static_cast<std::uint32_t>(options.dilationW), static_cast<std::uint32_t>(groups),
                       groupInputChannels, groupOutputChannels, shapes.inputChannels, shapes.outputChannels,
                       context.constantFloats(1).data(), bias, range.min, range.max, flags | OperatorContext::poolFlags(pool), op->out()),
                   context.describe());
    checkXnnStatus(xnn_setup_convolution2d_nhwc_f32(op->get(), shapes.batch, shapes.inputHeight, shapes.inputWidth,
                                                    context.input(0).data, output.data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

} // namespace

// A missing stride field reads as 0 and a missing dilation as 1; windowParameter receives these
// values as they are.
PlanStep buildConvolution(const OperatorContext& context) {
    namespace Field = tflite::Conv2DOptionsField;
    const auto& table = context.options();
    WindowOptions options;
    options.padding = windowPadding(context, table.scalar<std::int8_t>(Field::padding, 0));
    options.strideW = windowParameter(context, table.scalar<std::int32_t>(Field::strideW, 0), "stride");
    options.strideH = windowParameter(context, table.scalar<std::int32_t>(Field::strideH, 0), "stride");
    options.dilationW = windowParameter(context, table.scalar<std::int32_t>(Field::dilationWFactor, 1), "dilation");
    options.dilationH = windowParameter(context, table.scalar<std::int32_t>(Field::dilationHFactor, 1), "dilation");
    options.activation = table.scalar<std::int8_t>(Field::activation, 0);
    // checkShapes only uses the multiplier for depthwise filters, so 1 is a placeholder here.
    const auto shapes = checkShapes(context, options, false, 1);
    return createConvolution(context, options, shapes, false);
}

PlanStep buildDepthwiseConvolution(const OperatorContext& context) {
    namespace Field = tflite::DepthwiseConv2DOptionsField;
    const auto& table = context.options();
    WindowOptions options;
    options.padding = windowPadding(context, table.scalar<std::int8_t>(Field::padding, 0));
    options.strideW = windowParameter(context, table.scalar<std::int32_t>(Field::strideW, 0), "stride");
    options.strideH = windowParameter(context, table.scalar<std::int32_t>(Field::strideH, 0), "stride");
    options.dilationW = windowParameter(context, table.scalar<std::int32_t>(Field::dilationWFactor, 1), "dilation");
    options.dilationH = windowParameter(context, table.scalar<std::int32_t>(Field::dilationHFactor, 1), "dilation");
    options.activation = table.scalar<std::int8_t>(Field::activation, 0);
    // Files written by old converters leave the multiplier 0; the filter then says it.
    const auto multiplierField = table.scalar<std::int32_t>(Field::depthMultiplier, 0);
    const auto& input = context.input(0);
    const auto& filter = context.input(1);
    std::size_t multiplier = 1;
    // Example: with the field 0, input [1, 64, 64, 8] and filter [1, 3, 3, 24], the multiplier is
    // 24 / 8 = 3.
    if (multiplierField > 0) {
        multiplier = windowParameter(context, multiplierField, "depth multiplier");
    } else if (input.shape.size() == 4 && filter.shape.size() == 4 && input.shape[3] > 0) {
        multiplier = filter.shape[3] / input.shape[3];
    }
    const auto shapes = checkShapes(context, options, true, multiplier);
    return createConvolution(context, options, shapes, true);
}

} // namespace ml
