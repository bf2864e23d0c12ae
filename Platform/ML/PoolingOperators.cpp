/*
 * Builds MAX_POOL_2D and AVERAGE_POOL_2D steps on XNNPACK's NHWC float operators. checkPooling
 * reads the options and input shape and checks the declared output shape before anything is
 * created. Each builder then picks the pool from the work size and creates the operator. It sets
 * the operator up once with the plan's fixed input and output pointers and returns a step that
 * only runs it.
 */
#include "Platform/ML/Operators.hpp"

namespace ml {

namespace {

struct PoolingParameters {
    tflite::Padding padding;
    std::size_t strideW, strideH, filterW, filterH;
    OutputRange range;
    std::size_t batch, height, width, channels;
};

PoolingParameters checkPooling(const OperatorContext& context) {
    namespace Field = tflite::Pool2DOptionsField;
    context.requireArity(1, 1);
    const auto& table = context.options();
    PoolingParameters p{};
    // A missing option reads as 0. That is SAME padding, but a 0 stride or filter size is refused
    // by windowParameter.
    p.padding = windowPadding(context, table.scalar<std::int8_t>(Field::padding, 0));
    p.strideW = windowParameter(context, table.scalar<std::int32_t>(Field::strideW, 0), "stride");
    p.strideH = windowParameter(context, table.scalar<std::int32_t>(Field::strideH, 0), "stride");
    p.filterW = windowParameter(context, table.scalar<std::int32_t>(Field::filterWidth, 0), "filter size");
    p.filterH = windowParameter(context, table.scalar<std::int32_t>(Field::filterHeight, 0), "filter size");
    p.range = fusedActivationRange(context, table.scalar<std::int8_t>(Field::activation, 0));
    const auto& input = context.input(0);
    context.requireRank(input, 4, "input");
    p.batch = input.shape[0];
    p.height = input.shape[1];
    p.width = input.shape[2];
    p.channels = input.shape[3];
    // The file's output shape must match what TFLite computes: input [1, 64, 64, 16] with a 2x2
    // window, stride 2 and VALID padding needs [1, 32, 32, 16].
    context.requireShape(context.output(0),
                         {p.batch, windowOutputSize(p.height, p.filterH, p.strideH, 1, p.padding),
                          windowOutputSize(p.width, p.filterW, p.strideW, 1, p.padding), p.channels},
                         "output");
    return p;
}

// windowParameter bounds strides and window sizes to 4096, so they fit.
std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

} // namespace

PlanStep buildMaxPooling(const OperatorContext& context) {
    const auto p = checkPooling(context);
    // The work is output elements times window area.
    const auto pool = context.threadPoolFor(context.output(0).count() * p.filterW * p.filterH);
    auto op = std::make_shared<XnnOperator>();
    const std::uint32_t flags =
        (p.padding == tflite::Padding::same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0) | OperatorContext::poolFlags(pool);
    // The four explicit paddings are 0 because SAME padding is requested through the flag;
    // dilation is 1 on both axes. Channels are passed as both strides, so pixels are packed.
    checkXnnStatus(xnn_create_max_pooling2d_nhwc_f32(0, 0, 0, 0, u32(p.filterH), u32(p.filterW), u32(p.strideH),
                                                     u32(p.strideW), 1, 1, p.channels, p.channels, p.channels,
                                                     p.range.min, p.range.max, flags, op->out()),
                   context.describe());
    // Setup binds the data pointers now; the plan's tensor memory does not move, so the step only
    // runs the operator.
    checkXnnStatus(xnn_setup_max_pooling2d_nhwc_f32(op->get(), p.batch, p.height, p.width, context.input(0).data,
                                                    context.output(0).data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

PlanStep buildAveragePooling(const OperatorContext& context) {
    const auto p = checkPooling(context);
    const auto pool = context.threadPoolFor(context.output(0).count() * p.filterW * p.filterH);
    auto op = std::make_shared<XnnOperator>();
    const std::uint32_t flags =
        (p.padding == tflite::Padding::same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0) | OperatorContext::poolFlags(pool);
    // Same arguments as max pooling except that average pooling takes no dilation.
    checkXnnStatus(xnn_create_average_pooling2d_nhwc_f32(0, 0, 0, 0, u32(p.filterH), u32(p.filterW), u32(p.strideH),
                                                         u32(p.strideW), p.channels, p.channels, p.channels,
                                                         p.range.min, p.range.max, flags, op->out()),
                   context.describe());
    checkXnnStatus(xnn_setup_average_pooling2d_nhwc_f32(op->get(), p.batch, p.height, p.width, context.input(0).data,
                                                        context.output(0).data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

} // namespace ml
