/*
 * Builds XNNPACK steps for element-wise TFLite operators. ADD and MULTIPLY share buildBinary,
 * which checks NumPy broadcasting against the declared output and fuses the activation clamp.
 * PRELU, RELU and LOGISTIC treat their input as rows of channels through unaryRows. Each builder
 * creates its XNNPACK operator, sets it up once against fixed tensor memory, and wraps it with
 * xnnStep. The thread pool for each step is chosen from its element count.
 */
#include "Platform/ML/Operators.hpp"

#include <algorithm>
#include <limits>

namespace ml {

namespace {

// NumPy-style broadcasting of two shapes, aligned at their last dimensions.
std::vector<std::size_t> broadcastShape(const OperatorContext& context, const std::vector<std::size_t>& a,
                                        const std::vector<std::size_t>& b) {
    // Missing leading dimensions count as 1, so the result takes the larger rank.
    const std::size_t rank = std::max(a.size(), b.size());
    // The nd operators created in buildBinary accept at most XNN_MAX_TENSOR_DIMS dimensions.
    if (rank > XNN_MAX_TENSOR_DIMS) {
        context.refuse("its inputs have more than " + std::to_string(XNN_MAX_TENSOR_DIMS) + " dimensions");
    }
    std::vector<std::size_t> shape(rank);
    for (std::size_t i = 0; i < rank; ++i) {
        // Example: a [4, 1, 3] and b [5, 1] give rank 3; b reads as [1, 5, 1], so the result is
        // [4, 5, 3].
        const std::size_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
        const std::size_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
        if (da != db && da != 1 && db != 1) {
            context.refuse("its input shapes " + shapeText(a) + " and " + shapeText(b) + " do not broadcast");
        }
        // When one side is 1 the other side wins, so 0 against 1 gives 0; 0 against 5 was refused
        // above.
        shape[i] = da == 1 ? db : da;
    }
    return shape;
}

using CreateBinary = xnn_status (*)(float, float, std::uint32_t, xnn_operator_t*);
using SetupBinary = xnn_status (*)(xnn_operator_t, std::size_t, const std::size_t*, std::size_t, const std::size_t*,
                                   const float*, const float*, float*, pthreadpool_t);

// create and setup must be a matching XNNPACK nd pair. setup receives the original input shapes
// and broadcasts by itself, so this function only checks that the declared output matches.
PlanStep buildBinary(const OperatorContext& context, CreateBinary create, SetupBinary setup) {
    context.requireArity(2, 1);
    const auto& a = context.input(0);
    const auto& b = context.input(1);
    context.requireShape(context.output(0), broadcastShape(context, a.shape, b.shape), "output");
    const auto& options = context.op().options;
    // An operator without an options table is treated as activation code 0.
    const auto activation = options ? options->scalar<std::int8_t>(tflite::ArithmeticOptionsField::activation, 0) : 0;
    const auto range = fusedActivationRange(context, activation);
    // The work estimate is one operation per output element.
    const auto pool = context.threadPoolFor(context.output(0).count());
    auto op = std::make_shared<XnnOperator>();
    checkXnnStatus(create(range.min, range.max, OperatorContext::poolFlags(pool), op->out()), context.describe());
    checkXnnStatus(setup(op->get(), a.shape.size(), a.shape.data(), b.shape.size(), b.shape.data(), a.data, b.data,
                         context.output(0).data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

// The input and output of a one-input operator over [batch, channels] rows: the same shape.
struct RowShape {
    std::size_t batch;
    std::size_t channels;
};

// Requires output and input to have the same shape, then folds every dimension but the last into
// the batch. Example: [2, 5, 7] gives 10 rows of 7 channels.
RowShape unaryRows(const OperatorContext& context, std::size_t inputs) {
    context.requireArity(inputs, 1);
    const auto& input = context.input(0);
    context.requireShape(context.output(0), input.shape, "output");
    // A last dimension of 0 is raised to 1 to avoid dividing by zero; the count is then 0, so the
    // batch is 0.
    const std::size_t channels = std::max<std::size_t>(input.dimensionFromEnd(0), 1);
    return {input.count() / channels, channels};
}

} // namespace

PlanStep buildAdd(const OperatorContext& context) {
    return buildBinary(context, xnn_create_add_nd_f32, xnn_setup_add_nd_f32);
}

PlanStep buildMultiply(const OperatorContext& context) {
    return buildBinary(context, xnn_create_multiply_nd_f32, xnn_setup_multiply_nd_f32);
}

PlanStep buildPReLU(const OperatorContext& context) {
    const auto rows = unaryRows(context, 2);
    // One slope per channel: every slope dimension but the last is 1.
    const auto& slope = context.input(1);
    // Example: input [1, 8, 8, 16] needs 16 slopes, given as [16] or [1, 1, 16]; [2, 16] fails on
    // the count.
    if (slope.dimensionFromEnd(0) != rows.channels || slope.count() != rows.channels) {
        context.refuse("its slopes " + shapeText(slope.shape) + " are not one per channel");
    }
    const auto pool = context.threadPoolFor(rows.batch * rows.channels);
    auto op = std::make_shared<XnnOperator>();
    // Channels and both row strides are equal because rows are dense; the slopes are passed at
    // creation from the constant input.
    checkXnnStatus(xnn_create_prelu_nc_f32(rows.channels, rows.channels, rows.channels,
                                           context.constantFloats(1).data(), OperatorContext::poolFlags(pool), op->out()),
                   context.describe());
    checkXnnStatus(xnn_setup_prelu_nc_f32(op->get(), rows.batch, context.input(0).data, context.output(0).data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

PlanStep buildReLU(const OperatorContext& context) {
    const auto rows = unaryRows(context, 1);
    const auto pool = context.threadPoolFor(rows.batch * rows.channels);
    auto op = std::make_shared<XnnOperator>();
    // ReLU is a clamp to the range from 0 to positive infinity.
    checkXnnStatus(xnn_create_clamp_nc_f32(rows.channels, rows.channels, rows.channels, 0.0f,
                                           std::numeric_limits<float>::infinity(), OperatorContext::poolFlags(pool),
                                           op->out()),
                   context.describe());
    checkXnnStatus(xnn_setup_clamp_nc_f32(op->get(), rows.batch, context.input(0).data, context.output(0).data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

PlanStep buildLogistic(const OperatorContext& context) {
    const auto rows = unaryRows(context, 1);
    const auto pool = context.threadPoolFor(rows.batch * rows.channels);
    auto op = std::make_shared<XnnOperator>();
    // Sigmoid has no options, so only the row geometry and the pool flags are passed.
    checkXnnStatus(xnn_create_sigmoid_nc_f32(rows.channels, rows.channels, rows.channels,
                                             OperatorContext::poolFlags(pool), op->out()),
                   context.describe());
    checkXnnStatus(xnn_setup_sigmoid_nc_f32(op->get(), rows.batch, context.input(0).data, context.output(0).data,
                                            pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

} // namespace ml
