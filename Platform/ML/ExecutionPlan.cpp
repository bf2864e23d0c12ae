/*
 * Builds an ExecutionPlan from a parsed TFLite model in three ordered passes, then runs it.
 * readConstants copies constant data out of the model, widening float16 to float and keeping int32
 * as integers. It also turns each DEQUANTIZE of a constant into an alias. placeComputedTensors
 * checks that each computed tensor is written once before it is read, then places it in one arena
 * from planMemory's offsets. buildSteps asks each remaining operator's builder for a step bound to
 * those addresses, so the first two passes must finish before it runs.
 */
#include "Platform/ML/ExecutionPlan.hpp"

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MemoryPlanner.hpp"
#include "Platform/ML/Operators.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace ml {

namespace {

using tflite::TensorType;

[[noreturn]] void refuse(const std::string& message) {
    throw MLModelError(MLModelError::Code::unsupported, message);
}

// Matches a DEQUANTIZE whose single input carries data in the model file. Such an operator gets no
// step; its output aliases the converted input instead.
bool isFoldedDequantize(const TFLiteModel& model, const TFLiteModel::Operator& op) {
    return op.builtinCode == tflite::BuiltinOperator::dequantize && op.inputs.size() == 1 && op.outputs.size() == 1 &&
           op.inputs[0] >= 0 && !model.tensors()[static_cast<std::size_t>(op.inputs[0])].data.empty();
}

} // namespace

// The arena comes from std::aligned_alloc, so it is released with std::free.
void ExecutionPlan::ArenaDeleter::operator()(float* memory) const { std::free(memory); }

// Every tensor's shape is copied first, because the passes below use view shapes and counts.
ExecutionPlan::ExecutionPlan(const TFLiteModel& model, std::size_t threadCount) : threadPool_(threadCount) {
    initializeXnnpack();
    tensors_.resize(model.tensors().size());
    for (std::size_t i = 0; i < tensors_.size(); ++i) {
        const auto& shape = model.tensors()[i].shape;
        tensors_[i].view.shape.assign(shape.begin(), shape.end());
    }
    readConstants(model);
    placeComputedTensors(model);
    buildSteps(model);
}

ExecutionPlan::~ExecutionPlan() = default;

void ExecutionPlan::readConstants(const TFLiteModel& model) {
    // Trailing floats that XNNPACK may read past the end of a constant operand.
    constexpr std::size_t padding = XNN_EXTRA_BYTES / sizeof(float);
    for (std::size_t i = 0; i < tensors_.size(); ++i) {
        const auto& source = model.tensors()[i];
        if (source.data.empty()) {
            continue;
        }
        auto& tensor = tensors_[i];
        tensor.isConstant = true;
        const std::size_t count = source.elementCount();
        // int32 constants are kept only as integers, with no float copy and no view data.
        if (source.type == TensorType::int32) {
            tensor.isInteger = true;
            tensor.integers.resize(count);
            std::memcpy(tensor.integers.data(), source.data.data(), count * sizeof(std::int32_t));
            continue;
        }
        // Each float constant gets its own vector in constantStorage_. Moving the inner vectors as
        // the outer one grows keeps their buffers, so earlier view.data pointers stay valid.
        auto& values = constantStorage_.emplace_back(count + padding, 0.0f);
        if (source.type == TensorType::float16) {
            std::vector<std::uint16_t> halves(count);
            std::memcpy(halves.data(), source.data.data(), count * sizeof(std::uint16_t));
            convertHalfToFloat(halves.data(), values.data(), count);
        } else {
            std::memcpy(values.data(), source.data.data(), count * sizeof(float));
        }
        tensor.view.data = values.data();
    }
    // DEQUANTIZE of a constant is the converted constant itself.
    for (const auto& op : model.operators()) {
        if (isFoldedDequantize(model, op)) {
            auto& output = tensors_[static_cast<std::size_t>(op.outputs[0])];
            const auto& input = tensors_[static_cast<std::size_t>(op.inputs[0])];
            // An integer input has no float view, and a different shape would give the alias the
            // wrong element count.
            if (input.isInteger || output.view.shape != input.view.shape) {
                refuse("A DEQUANTIZE operator does not convert a float constant of its own shape.");
            }
            output.isConstant = true;
            // No data is copied; both tensors share the same floats.
            output.view.data = input.view.data;
        }
    }
}

// written holds the first step that writes each tensor, and lastRead the last step that reads it;
// notUsed marks neither.
void ExecutionPlan::placeComputedTensors(const TFLiteModel& model) {
    constexpr int notUsed = std::numeric_limits<int>::min();
    std::vector<int> written(tensors_.size(), notUsed);
    std::vector<int> lastRead(tensors_.size(), notUsed);
    for (const auto input : model.inputs()) {
        if (tensors_[static_cast<std::size_t>(input)].isConstant) {
            refuse("The model's input " + model.tensors()[static_cast<std::size_t>(input)].name + " is a constant.");
        }
        // -1 makes a model input live from before step 0.
        written[static_cast<std::size_t>(input)] = -1;
    }
    const auto& operators = model.operators();
    for (std::size_t step = 0; step < operators.size(); ++step) {
        const auto& op = operators[step];
        // Folded operators are skipped here, so their already constant outputs are never treated
        // as written.
        if (isFoldedDequantize(model, op)) {
            continue;
        }
        for (const auto input : op.inputs) {
            // Negative indices, which mark omitted optional inputs, and constants are skipped;
            // neither takes arena space.
            if (input >= 0 && !tensors_[static_cast<std::size_t>(input)].isConstant) {
                if (written[static_cast<std::size_t>(input)] == notUsed) {
                    refuse("Operator " + std::to_string(step) + " reads a tensor that nothing has written.");
                }
                lastRead[static_cast<std::size_t>(input)] = static_cast<int>(step);
            }
        }
        for (const auto output : op.outputs) {
            auto& first = written[static_cast<std::size_t>(output)];
            // Refuses a second writer, and any write into a constant, including the output of a
            // folded DEQUANTIZE.
            if (first != notUsed || tensors_[static_cast<std::size_t>(output)].isConstant) {
                refuse("Operator " + std::to_string(step) + " writes a tensor that is already written.");
            }
            first = static_cast<int>(step);
        }
    }
    for (const auto output : model.outputs()) {
        if (written[static_cast<std::size_t>(output)] == notUsed) {
            refuse("The model's output " + model.tensors()[static_cast<std::size_t>(output)].name +
                   " is never written.");
        }
        // The largest int keeps model outputs alive past the last step, so no other tensor reuses
        // their memory.
        lastRead[static_cast<std::size_t>(output)] = std::numeric_limits<int>::max();
    }

    std::vector<std::size_t> computed;
    std::vector<TensorLifetime> lifetimes;
    for (std::size_t i = 0; i < tensors_.size(); ++i) {
        if (tensors_[i].isConstant || written[i] == notUsed) {
            continue;
        }
        if (model.tensors()[i].type != TensorType::float32) {
            refuse("Tensor " + model.tensors()[i].name + " is computed as a type other than 32-bit float.");
        }
        computed.push_back(i);
        // Example: a tensor written at step 3 and last read at step 7 lives from 3 to 7; a tensor
        // that is never read lives only during step 3.
        lifetimes.push_back({tensors_[i].view.count() * sizeof(float), written[i],
                             lastRead[i] == notUsed ? written[i] : lastRead[i]});
    }
    const auto plan = planMemory(lifetimes, XNN_EXTRA_BYTES);
    // Every tensor is written before it is read, so the arena needs no clearing.
    void* memory = std::aligned_alloc(MemoryPlan::kAlignment, std::max<std::size_t>(plan.totalBytes, 64));
    if (memory == nullptr) {
        throw MLModelError(MLModelError::Code::prediction, "Not enough memory for the model's tensors.");
    }
    arena_.reset(static_cast<float*>(memory));
    for (std::size_t k = 0; k < computed.size(); ++k) {
        // Plan offsets are in bytes and are converted to float indices here.
        tensors_[computed[k]].view.data = arena_.get() + plan.offsets[k] / sizeof(float);
    }
}

void ExecutionPlan::buildSteps(const TFLiteModel& model) {
    const auto& operators = model.operators();
    for (std::size_t step = 0; step < operators.size(); ++step) {
        const auto& op = operators[step];
        if (isFoldedDequantize(model, op)) {
            continue;
        }
        // Gives the builder the operator, its index for messages, every tensor view and the pool.
        const OperatorContext context(op, step, tensors_, threadPool_);
        const auto builder = findOperatorBuilder(op);
        if (builder == nullptr) {
            context.refuse("the runtime does not run this operator");
        }
        steps_.push_back(builder(context));
    }
}

void ExecutionPlan::run() {
    for (const auto& step : steps_) {
        step();
    }
    // Workers are released once per run, after the last step.
    threadPool_.releaseWorkers();
}

} // namespace ml
