#pragma once

#include "Platform/ML/TFLiteModel.hpp"
#include "Platform/ML/XnnRuntime.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ml {

// One step of an execution plan: runs one operator on tensors whose memory is fixed when the
// plan is built. Throws MLModelError when the operator fails.
using PlanStep = std::function<void()>;

// A float tensor of the plan: its memory and its static shape.
struct TensorView {
    float* data = nullptr;
    std::vector<std::size_t> shape;

    std::size_t count() const;
    // The size of dimension `axis` counted from the end (1 for dimensions the shape lacks).
    std::size_t dimensionFromEnd(std::size_t axis) const;
};

// A plan tensor as the operator builders see it: computed while running, a float constant
// (weights converted at load), or an integer constant (shapes, paddings, slice bounds).
struct PlanTensor {
    TensorView view;
    bool isConstant = false;
    std::vector<std::int32_t> integers; // the contents of an integer constant
    bool isInteger = false;
};

// What an operator builder gets: the operator, its tensors and the thread pool. Builders check
// that the shapes fit before they create anything, because the tensors' memory is sized from the
// file's shapes.
class OperatorContext {
public:
    OperatorContext(const TFLiteModel::Operator& op, std::size_t index, std::vector<PlanTensor>& tensors,
                    const ThreadPool& threadPool);

    const TFLiteModel::Operator& op() const { return op_; }
    std::size_t inputCount() const { return op_.inputs.size(); }
    std::size_t outputCount() const { return op_.outputs.size(); }
    bool hasInput(std::size_t i) const { return i < op_.inputs.size() && op_.inputs[i] >= 0; }

    const TensorView& input(std::size_t i) const;
    bool isConstant(std::size_t i) const;
    // Converted float contents of a constant input; refuses the operator when it is not one.
    std::span<const float> constantFloats(std::size_t i) const;
    const std::vector<std::int32_t>& constantIntegers(std::size_t i) const;
    const TensorView& output(std::size_t i) const;

    // The pool for an operator of `work` multiply-adds or elements: none below
    // kParallelWorkThreshold, where handing the work to other threads costs more than it saves
    // (and every hand-over waits for all workers, which is slow when other programs keep the
    // cores busy).
    pthreadpool_t threadPoolFor(std::size_t work) const;
    static constexpr std::size_t kParallelWorkThreshold = 1 << 20;
    // XNNPACK creation flags for an operator that runs on `pool`: its workers sleep as soon as it
    // is done instead of spinning for the next operator, so idle models cost no CPU.
    static std::uint32_t poolFlags(pthreadpool_t pool) { return pool != nullptr ? XNN_FLAG_YIELD_WORKERS : 0; }

    // The builtin options table; refuses the operator when it has none.
    const FlatTable& options() const;

    // Refuses the operator unless it has exactly these numbers of inputs and outputs.
    void requireArity(std::size_t inputs, std::size_t outputs) const;
    // Refuses the operator unless `view` has `shape`.
    void requireShape(const TensorView& view, const std::vector<std::size_t>& shape, const char* role) const;
    void requireRank(const TensorView& view, std::size_t rank, const char* role) const;

    // Throws MLModelError(unsupported) naming the operator and `reason`.
    [[noreturn]] void refuse(const std::string& reason) const;
    std::string describe() const;

private:
    const PlanTensor& tensorAt(std::int32_t index) const;

    const TFLiteModel::Operator& op_;
    std::size_t index_;
    std::vector<PlanTensor>& tensors_;
    const ThreadPool& threadPool_;
};

// The output range of TFLite's fused activation functions; refuses the others.
struct OutputRange {
    float min;
    float max;
};
OutputRange fusedActivationRange(const OperatorContext& context, std::int8_t activation);

// Shape text such as "[1, 128, 128, 3]".
std::string shapeText(const std::vector<std::size_t>& shape);

} // namespace ml
