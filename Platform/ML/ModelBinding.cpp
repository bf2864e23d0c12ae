/*
 * Binds a package manifest to a TFLite model and moves values between features and tensors. The
 * constructor checks that each manifest input and output names a graph input or output tensor of
 * fitting shape or count. For an assembled face-mesh output, it sets up an assembler instead.
 * buildPlan must run before predict. predict writes every input into the plan's tensors, runs the
 * plan and converts each output into a new multi-array of the declared type. The bindings hold
 * pointers into manifest_'s input and output lists.
 */
#include "Platform/ML/ModelBinding.hpp"

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ImageInput.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <algorithm>
#include <cstring>

namespace ml {

namespace {

// Faults in the package throw invalidPackage, while faults in the caller's values throw
// featureType.
[[noreturn]] void invalid(const std::string& why) {
    throw MLModelError(MLModelError::Code::invalidPackage, "The package does not fit its model: " + why + ".");
}

[[noreturn]] void unfitInput(const std::string& why) { throw MLModelError(MLModelError::Code::featureType, why); }

std::string shapeList(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + "]";
}

std::int64_t product(const std::vector<std::int64_t>& shape) {
    const auto count = elementCount(shape);
    // An empty result, or one above maximumElementCount, refuses the package.
    if (!count || *count > maximumElementCount) {
        invalid("the shape " + shapeList(shape) + " has too many elements");
    }
    return *count;
}

std::int32_t graphTensor(const TFLiteModel& model, const std::string& name, const std::vector<std::int32_t>& ends,
                         const char* role) {
    const auto index = model.tensorNamed(name);
    // The name must resolve and also be one of the given graph ends, so an intermediate tensor
    // cannot be bound.
    if (!index || std::find(ends.begin(), ends.end(), *index) == ends.end()) {
        invalid("tensor " + name + " is not " + role + " of the model");
    }
    return *index;
}

} // namespace

ModelBinding::ModelBinding(ModelManifest manifest, std::vector<std::uint8_t> modelBytes)
    : manifest_(std::move(manifest)), model_(std::make_unique<TFLiteModel>(std::move(modelBytes))) {
    const auto& tensors = model_->tensors();
    for (const auto& input : manifest_.inputs) {
        const auto index = graphTensor(*model_, input.tensor, model_->inputs(), "an input");
        const auto& tensor = tensors[static_cast<std::size_t>(index)];
        // Image inputs are checked by tensor shape only; their manifest multi-array shape is not
        // used.
        if (input.type == MLFeatureType::image) {
            if (tensor.shape.size() != 4 || tensor.shape[0] != 1 || tensor.shape[3] != 3 || tensor.shape[1] < 1 ||
                tensor.shape[2] < 1) {
                invalid("image input " + input.name + " needs a [1, height, width, 3] tensor");
            }
        } else if (static_cast<std::int64_t>(tensor.elementCount()) != product(input.multiArray.shape)) {
            invalid("input " + input.name + " declares " + std::to_string(product(input.multiArray.shape)) +
                    " elements; tensor " + tensor.name + " has " + std::to_string(tensor.elementCount()));
        }
        inputs_.push_back({&input, index});
    }
    for (const auto& output : manifest_.outputs) {
        OutputBinding binding{&output, -1, std::nullopt};
        // product also refuses an unusable declared shape, for both kinds of output.
        const auto count = static_cast<std::size_t>(product(output.multiArray.shape));
        if (output.faceMesh) {
            // A face-mesh output has no graph tensor. binding.tensor stays -1, and readOutput uses
            // the assembler instead.
            binding.assembler.emplace(*output.faceMesh, *model_, manifest_, count);
        } else {
            binding.tensor = graphTensor(*model_, output.tensor, model_->outputs(), "an output");
            const auto& tensor = tensors[static_cast<std::size_t>(binding.tensor)];
            if (tensor.elementCount() != count) {
                invalid("output " + output.name + " declares " + std::to_string(count) + " elements; tensor " +
                        tensor.name + " has " + std::to_string(tensor.elementCount()));
            }
        }
        outputs_.push_back(std::move(binding));
    }
}

ModelBinding::~ModelBinding() = default;

void ModelBinding::buildPlan(std::size_t threadCount) {
    // writeInput, readOutput and predict all dereference plan_, so this must run first. Calling it
    // again replaces the plan.
    plan_ = std::make_unique<ExecutionPlan>(*model_, threadCount);
}

void ModelBinding::writeInput(const InputBinding& binding, const MLFeatureValue& value) {
    const auto& input = *binding.input;
    const auto& tensor = plan_->tensor(binding.tensor);
    // The kind of the value is checked before its contents are looked at.
    if (value.type() != input.type) {
        unfitInput("The input \"" + input.name + "\" must be " +
                   (input.type == MLFeatureType::image ? "an image." : "a multi-array."));
    }
    if (input.type == MLFeatureType::image) {
        if (!value.imageBufferValue()) {
            unfitInput("The input \"" + input.name + "\" has no pixel buffer.");
        }
        writeImageTensor(*value.imageBufferValue(), input.image, tensor);
        return;
    }
    const auto& array = value.multiArrayValue();
    // The shape must match element for element, so an array with the same count but a different
    // shape is refused.
    if (!array || array->shape() != input.multiArray.shape) {
        unfitInput("The input \"" + input.name + "\" must have shape " + shapeList(input.multiArray.shape) + ".");
    }
    // A dense float32 array already has the tensor's layout, and the constructor matched the
    // tensor's element count to this shape, so one memcpy suffices.
    if (array->dataType() == MLMultiArrayDataType::float32 && array->strides() == MLMultiArray::denseStrides(array->shape())) {
        std::memcpy(tensor.data, array->dataPointer(), tensor.count() * sizeof(float));
        return;
    }
    // Any other type or layout goes element by element through value(), which follows the strides
    // and converts to double.
    for (std::int64_t i = 0; i < array->count(); ++i) {
        tensor.data[i] = static_cast<float>(array->value(i));
    }
}

MLMultiArrayRef ModelBinding::readOutput(const OutputBinding& binding) {
    const auto& output = *binding.output;
    auto array = std::make_shared<MLMultiArray>(output.multiArray.shape, output.multiArray.dataType);
    const auto count = static_cast<std::size_t>(array->count());
    const float* values = nullptr;
    if (binding.assembler) {
        // Assembled outputs go through scratch_, which is reused across calls so its allocation is
        // kept.
        scratch_.resize(count);
        binding.assembler->assemble(*plan_, scratch_.data());
        values = scratch_.data();
    } else {
        values = plan_->tensor(binding.tensor).data;
    }
    // float16 and float32 have bulk paths. Other types go through setValue, which saturates int32
    // and stores NaN as 0.
    switch (output.multiArray.dataType) {
    case MLMultiArrayDataType::float16:
        convertFloatToHalf(values, static_cast<std::uint16_t*>(array->dataPointer()), count);
        break;
    case MLMultiArrayDataType::float32:
        std::memcpy(array->dataPointer(), values, count * sizeof(float));
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            array->setValue(static_cast<std::int64_t>(i), values[i]);
        }
        break;
    }
    return array;
}

std::unique_ptr<MLFeatureProvider> ModelBinding::predict(const MLFeatureProvider& input) {
    for (const auto& binding : inputs_) {
        // Inputs are looked up by the manifest's names, and any other features in the provider are
        // ignored.
        const auto value = input.featureValue(binding.input->name);
        if (!value) {
            unfitInput("The input \"" + binding.input->name + "\" is missing.");
        }
        writeInput(binding, *value);
    }
    // A missing or unfit input throws before the plan runs, though inputs written earlier in this
    // call stay in their tensors.
    plan_->run();
    std::map<std::string, MLFeatureValue> results;
    for (const auto& binding : outputs_) {
        // Each call returns newly made arrays, so earlier results stay unchanged by later
        // predictions.
        results.emplace(binding.output->name, MLFeatureValue::multiArray(readOutput(binding)));
    }
    return std::make_unique<MLDictionaryFeatureProvider>(std::move(results));
}

} // namespace ml
