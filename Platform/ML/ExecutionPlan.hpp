#pragma once

#include "Platform/ML/OperatorContext.hpp"
#include "Platform/ML/TFLiteModel.hpp"
#include "Platform/ML/XnnRuntime.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace ml {

// A TFLite model ready to run: weights converted to 32-bit floats, every tensor computed while
// running placed in one arena, and one step per operator with its memory fixed. Running is then
// a walk over the steps. Not thread-safe: one prediction at a time.
class ExecutionPlan {
public:
    // Throws MLModelError when the model uses an operator, type or shape the runtime does not
    // run; the message names the operator.
    ExecutionPlan(const TFLiteModel& model, std::size_t threadCount);
    ~ExecutionPlan();
    ExecutionPlan(const ExecutionPlan&) = delete;
    ExecutionPlan& operator=(const ExecutionPlan&) = delete;

    // The memory and shape of a tensor by its index in the model.
    const TensorView& tensor(std::int32_t index) const { return tensors_.at(static_cast<std::size_t>(index)).view; }

    void run();

    std::size_t threadCount() const { return threadPool_.threadCount(); }

private:
    void readConstants(const TFLiteModel& model);
    void placeComputedTensors(const TFLiteModel& model);
    void buildSteps(const TFLiteModel& model);

    ThreadPool threadPool_;
    std::vector<PlanTensor> tensors_;
    std::vector<std::vector<float>> constantStorage_;
    struct ArenaDeleter {
        void operator()(float* memory) const;
    };
    std::unique_ptr<float, ArenaDeleter> arena_;
    std::vector<PlanStep> steps_;
};

} // namespace ml
