/*
 * Gives operator builders checked access to one operator's tensors, options and thread pool. Each
 * accessor refuses with MLModelError(unsupported) when an index is missing, or a tensor has the
 * wrong kind, rank or shape. A builder can therefore read what it needs in order and use the
 * result without further checks. fusedActivationRange and shapeText are shared helpers for the
 * builders.
 */
#include "Platform/ML/OperatorContext.hpp"

#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/TFLiteSchema.hpp"

#include <limits>

namespace ml {

// An empty shape gives 1, a scalar.
std::size_t TensorView::count() const {
    std::size_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    return count;
}

// For [1, 8, 8, 3], axis 0 gives 3, axis 3 gives 1, and axis 5 gives 1 because the shape lacks it.
std::size_t TensorView::dimensionFromEnd(std::size_t axis) const {
    return axis < shape.size() ? shape[shape.size() - 1 - axis] : 1;
}

std::string shapeText(const std::vector<std::size_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + "]";
}

OperatorContext::OperatorContext(const TFLiteModel::Operator& op, std::size_t index, std::vector<PlanTensor>& tensors,
                                 const ThreadPool& threadPool)
    : op_(op), index_(index), tensors_(tensors), threadPool_(threadPool) {}

const PlanTensor& OperatorContext::tensorAt(std::int32_t index) const {
    // A negative index is how TFLite marks an omitted optional tensor.
    if (index < 0) {
        refuse("an input it needs is omitted");
    }
    return tensors_[static_cast<std::size_t>(index)];
}

const TensorView& OperatorContext::input(std::size_t i) const {
    if (i >= op_.inputs.size()) {
        refuse("it has too few inputs");
    }
    const auto& tensor = tensorAt(op_.inputs[i]);
    // Integer tensors are refused even when present; float constants pass.
    if (tensor.isInteger) {
        refuse("input " + std::to_string(i) + " is not a float tensor");
    }
    return tensor.view;
}

bool OperatorContext::isConstant(std::size_t i) const {
    // Answers false for an omitted or absent input instead of refusing.
    return hasInput(i) && tensorAt(op_.inputs[i]).isConstant;
}

std::span<const float> OperatorContext::constantFloats(std::size_t i) const {
    const auto& view = input(i);
    if (!isConstant(i)) {
        refuse("input " + std::to_string(i) + " must be a constant");
    }
    return {view.data, view.count()};
}

// Cannot go through input(), which refuses integer tensors.
const std::vector<std::int32_t>& OperatorContext::constantIntegers(std::size_t i) const {
    if (i >= op_.inputs.size()) {
        refuse("it has too few inputs");
    }
    const auto& tensor = tensorAt(op_.inputs[i]);
    if (!tensor.isInteger || !tensor.isConstant) {
        refuse("input " + std::to_string(i) + " must be an integer constant");
    }
    return tensor.integers;
}

const TensorView& OperatorContext::output(std::size_t i) const {
    if (i >= op_.outputs.size()) {
        refuse("it has too few outputs");
    }
    const auto& tensor = tensorAt(op_.outputs[i]);
    // An operator may only write into computed float tensors, never into a constant's memory.
    if (tensor.isInteger || tensor.isConstant) {
        refuse("output " + std::to_string(i) + " is not a computed float tensor");
    }
    return tensor.view;
}

pthreadpool_t OperatorContext::threadPoolFor(std::size_t work) const {
    // With a threshold of 1 << 20 = 1048576: a pooling output of 1000 elements with a 3x3 window
    // is 9000 work, which gives nullptr and runs on the calling thread.
    return work >= kParallelWorkThreshold ? threadPool_.get() : nullptr;
}

const FlatTable& OperatorContext::options() const {
    if (!op_.options) {
        refuse("its options are missing");
    }
    return *op_.options;
}

void OperatorContext::requireArity(std::size_t inputs, std::size_t outputs) const {
    if (op_.inputs.size() != inputs || op_.outputs.size() != outputs) {
        refuse("it has " + std::to_string(op_.inputs.size()) + " inputs and " + std::to_string(op_.outputs.size()) +
               " outputs");
    }
}

void OperatorContext::requireShape(const TensorView& view, const std::vector<std::size_t>& shape,
                                   const char* role) const {
    if (view.shape != shape) {
        refuse(std::string("its ") + role + " has shape " + shapeText(view.shape) + " where " + shapeText(shape) +
               " fits");
    }
}

void OperatorContext::requireRank(const TensorView& view, std::size_t rank, const char* role) const {
    if (view.shape.size() != rank) {
        refuse(std::string("its ") + role + " has shape " + shapeText(view.shape) + ", not of rank " +
               std::to_string(rank));
    }
}

std::string OperatorContext::describe() const {
    // Custom operators are named by their custom code, builtins by their schema name.
    const auto name = op_.builtinCode == tflite::BuiltinOperator::custom ? op_.customCode : tflite::builtinOperatorName(op_.builtinCode);
    return "Operator " + std::to_string(index_) + " (" + name + ")";
}

void OperatorContext::refuse(const std::string& reason) const {
    throw MLModelError(MLModelError::Code::unsupported, describe() + " cannot run: " + reason + ".");
}

OutputRange fusedActivationRange(const OperatorContext& context, std::int8_t activation) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // The codes follow TFLite's ActivationFunctionType. Others such as TANH reach refuse, which
    // never returns, so no value follows the switch.
    switch (activation) {
    case 0: // NONE
        return {-infinity, infinity};
    case 1: // RELU
        return {0.0f, infinity};
    case 2: // RELU_N1_TO_1
        return {-1.0f, 1.0f};
    case 3: // RELU6
        return {0.0f, 6.0f};
    default:
        context.refuse("fused activation " + std::to_string(activation) + " is not supported");
    }
}

} // namespace ml
