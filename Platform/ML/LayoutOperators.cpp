/*
 * Builds plan steps for layout operators. Pad is handed to an XNNPACK constant-pad operator;
 * reshape, concatenation and strided slice are reduced at build time to lists of memcpy ranges, so
 * a step does no index arithmetic when it runs. Each builder checks its inputs, options and output
 * shape through the OperatorContext and refuses what does not fit. The returned steps hold raw
 * tensor data pointers, so those buffers must stay in place while the plan is used.
 */
#include "Platform/ML/Operators.hpp"

#include <algorithm>
#include <cstring>

namespace ml {

namespace {

// Copies runs of floats from one tensor to another; the runs are fixed when the plan is built.
struct CopyRun {
    // Offsets and count are in floats, not bytes.
    std::size_t source;
    std::size_t destination;
    std::size_t count;
};

// The step owns its run list and copies the runs in order, count floats each.
PlanStep copyStep(const float* source, float* destination, std::vector<CopyRun> runs) {
    return [source, destination, runs = std::move(runs)] {
        for (const auto& run : runs) {
            std::memcpy(destination + run.destination, source + run.source, run.count * sizeof(float));
        }
    };
}

// Product of shape[begin, end); an empty range gives 1, so when the axis is 0 there is a single
// outer row.
std::size_t product(const std::vector<std::size_t>& shape, std::size_t begin, std::size_t end) {
    std::size_t result = 1;
    for (std::size_t i = begin; i < end; ++i) {
        result *= shape[i];
    }
    return result;
}

} // namespace

PlanStep buildPad(const OperatorContext& context) {
    context.requireArity(2, 1);
    const auto& input = context.input(0);
    const auto& paddings = context.constantIntegers(1);
    const std::size_t rank = input.shape.size();
    // There must be a before and an after count for each dimension, in pairs, and at most
    // XNN_MAX_TENSOR_DIMS dimensions.
    if (rank > XNN_MAX_TENSOR_DIMS || paddings.size() != rank * 2) {
        context.refuse("its paddings do not fit the input " + shapeText(input.shape));
    }
    std::vector<std::size_t> before(rank), after(rank), outputShape(rank);
    for (std::size_t i = 0; i < rank; ++i) {
        // Negative paddings are refused; e.g. input [2, 3] with paddings {1, 1, 0, 2} needs output
        // [4, 5].
        if (paddings[2 * i] < 0 || paddings[2 * i + 1] < 0) {
            context.refuse("a padding is out of range");
        }
        before[i] = static_cast<std::size_t>(paddings[2 * i]);
        after[i] = static_cast<std::size_t>(paddings[2 * i + 1]);
        outputShape[i] = input.shape[i] + before[i] + after[i];
    }
    context.requireShape(context.output(0), outputShape, "output");
    const float zero = 0.0f;
    // One pool, chosen from the output's element count, is used for the creation flags, the setup
    // and the step.
    const auto pool = context.threadPoolFor(context.output(0).count());
    auto op = std::make_shared<XnnOperator>();
    checkXnnStatus(xnn_create_constant_pad_nd_x32(&zero, OperatorContext::poolFlags(pool), op->out()), context.describe());
    // Setup binds the input and output data pointers now, at build time.
    checkXnnStatus(xnn_setup_constant_pad_nd_x32(op->get(), rank, input.shape.data(), before.data(), after.data(),
                                                 input.data, context.output(0).data, pool),
                   context.describe());
    return xnnStep(context, std::move(op), pool);
}

// The optional shape input is never read: the output's own shape already describes the result, and
// reshaping leaves row-major data unchanged, so the step is one copy of every element.
PlanStep buildReshape(const OperatorContext& context) {
    if (context.inputCount() < 1 || context.inputCount() > 2 || context.outputCount() != 1) {
        context.refuse("it needs an input, an optional shape and one output");
    }
    const auto& input = context.input(0);
    const auto& output = context.output(0);
    if (input.count() != output.count()) {
        context.refuse("its output " + shapeText(output.shape) + " does not hold the input " + shapeText(input.shape));
    }
    return copyStep(input.data, output.data, {{0, 0, input.count()}});
}

PlanStep buildConcatenation(const OperatorContext& context) {
    namespace Field = tflite::ConcatenationOptionsField;
    if (context.inputCount() < 1 || context.outputCount() != 1) {
        context.refuse("it needs inputs and one output");
    }
    const auto& table = context.options();
    if (table.scalar<std::int8_t>(Field::activation, 0) != 0) {
        context.refuse("a fused activation is not supported");
    }
    const auto& output = context.output(0);
    const auto rank = static_cast<std::int32_t>(output.shape.size());
    auto axis = table.scalar<std::int32_t>(Field::axis, 0);
    // A negative axis counts from the end: axis -1 of a rank-4 output becomes 3.
    if (axis < 0) {
        axis += rank;
    }
    if (axis < 0 || axis >= rank) {
        context.refuse("axis " + std::to_string(axis) + " is out of range");
    }
    const auto along = static_cast<std::size_t>(axis);
    std::size_t total = 0;
    for (std::size_t i = 0; i < context.inputCount(); ++i) {
        const auto& shape = context.input(i).shape;
        for (std::size_t d = 0; d < output.shape.size(); ++d) {
            // The rank test runs before shape[d] is read, so an input of the wrong rank is refused
            // before it can be indexed out of range.
            if (shape.size() != output.shape.size() || (d != along && shape[d] != output.shape[d])) {
                context.refuse("input " + shapeText(shape) + " does not fit the output " + shapeText(output.shape));
            }
        }
        total += shape[along];
    }
    if (total != output.shape[along]) {
        context.refuse("its inputs do not fill the output " + shapeText(output.shape));
    }
    // Each input is a block of rows; the output interleaves them row by row.
    const std::size_t outer = product(output.shape, 0, along);
    // e.g. inputs [2, 3, 4] and [2, 5, 4] joined along axis 1 into [2, 8, 4] give outer 2, an
    // output row of 32 and input rows of 12 and 20, so the second input's rows land at offsets 12
    // and 44.
    const std::size_t outputRow = product(output.shape, along, output.shape.size());
    std::vector<PlanStep> copies;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < context.inputCount(); ++i) {
        const auto& input = context.input(i);
        const std::size_t inputRow = product(input.shape, along, input.shape.size());
        std::vector<CopyRun> runs;
        for (std::size_t row = 0; row < outer; ++row) {
            runs.push_back({row * inputRow, row * outputRow + offset, inputRow});
        }
        copies.push_back(copyStep(input.data, output.data, std::move(runs)));
        offset += inputRow;
    }
    // The inputs are copied one after another, in input order.
    return [copies = std::move(copies)] {
        for (const auto& copy : copies) {
            copy();
        }
    };
}

PlanStep buildStridedSlice(const OperatorContext& context) {
    namespace Field = tflite::StridedSliceOptionsField;
    context.requireArity(4, 1);
    const auto& input = context.input(0);
    const auto& begin = context.constantIntegers(1);
    const auto& end = context.constantIntegers(2);
    const auto& strides = context.constantIntegers(3);
    const std::size_t rank = input.shape.size();
    if (begin.size() != rank || end.size() != rank || strides.size() != rank) {
        context.refuse("its bounds do not fit the input " + shapeText(input.shape));
    }
    // The begin and end masks hold one bit per dimension.
    constexpr std::size_t maskBits = 32;
    if (rank > maskBits) {
        context.refuse("inputs of more than 32 dimensions are not supported");
    }
    const auto& table = context.options();
    // Only the begin and end masks are honoured; a nonzero ellipsis, new-axis or shrink mask
    // refuses the operator.
    if (table.scalar<std::int32_t>(Field::ellipsisMask, 0) != 0 || table.scalar<std::int32_t>(Field::newAxisMask, 0) != 0 ||
        table.scalar<std::int32_t>(Field::shrinkAxisMask, 0) != 0) {
        context.refuse("ellipsis, new-axis and shrink masks are not supported");
    }
    const auto beginMask = table.scalar<std::int32_t>(Field::beginMask, 0);
    const auto endMask = table.scalar<std::int32_t>(Field::endMask, 0);
    std::vector<std::size_t> first(rank), step(rank), outputShape(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        if (strides[d] < 1) {
            context.refuse("only positive strides are supported");
        }
        const auto size = static_cast<std::int64_t>(input.shape[d]);
        // A negative index counts from the end and is then clamped to 0..size, so a bound outside
        // the input slices to the edge instead of failing.
        auto clampIndex = [size](std::int64_t index) {
            if (index < 0) {
                index += size;
            }
            return std::clamp<std::int64_t>(index, 0, size);
        };
        // A set mask bit ignores the given bound: the slice starts at 0 or ends at size.
        const std::int64_t from = (static_cast<std::uint32_t>(beginMask) >> d) & 1 ? 0 : clampIndex(begin[d]);
        const std::int64_t to = (static_cast<std::uint32_t>(endMask) >> d) & 1 ? size : clampIndex(end[d]);
        first[d] = static_cast<std::size_t>(from);
        step[d] = static_cast<std::size_t>(strides[d]);
        // Ceiling division; e.g. from 1 to 6 with stride 2 gives (5 + 1) / 2 = 3 elements, at 1, 3
        // and 5. An empty or reversed range gives 0.
        outputShape[d] = to > from ? static_cast<std::size_t>((to - from + strides[d] - 1) / strides[d]) : 0;
    }
    const auto& output = context.output(0);
    context.requireShape(output, outputShape, "output");
    // One run per element of the output, merged where they are contiguous in both tensors.
    std::vector<CopyRun> runs;
    // The output coordinate of the current element, advanced like an odometer after each element.
    std::vector<std::size_t> index(rank, 0);
    for (std::size_t element = 0; element < output.count(); ++element) {
        std::size_t source = 0;
        for (std::size_t d = 0; d < rank; ++d) {
            // Row-major offset in the input of the output coordinate.
            source = source * input.shape[d] + first[d] + index[d] * step[d];
        }
        // e.g. input [4, 6] sliced rows 1 to 3 with stride 1 gives sources 6 to 17 for elements 0
        // to 11: one run of 12. With stride 2 in the last dimension, every element is a separate
        // run.
        if (!runs.empty() && runs.back().source + runs.back().count == source &&
            runs.back().destination + runs.back().count == element) {
            ++runs.back().count;
        } else {
            runs.push_back({source, element, 1});
        }
        // Increments the last dimension first and carries into earlier ones when a dimension wraps
        // to zero.
        for (std::size_t d = rank; d-- > 0;) {
            if (++index[d] < outputShape[d]) {
                break;
            }
            index[d] = 0;
        }
    }
    return copyStep(input.data, output.data, std::move(runs));
}

} // namespace ml
