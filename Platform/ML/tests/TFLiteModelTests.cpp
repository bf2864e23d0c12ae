#include "ModelTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/ExecutionPlan.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/TFLiteModel.hpp"

#include <flatbuffers/flexbuffers.h>
#include <gtest/gtest.h>

namespace {

using ml::TFLiteModel;
using modelwriting::TFLiteWriter;

std::vector<std::uint8_t> smallModel() {
    TFLiteWriter writer;
    const int x = writer.addTensor("x", {1, 2, 2, 3});
    const std::vector<float> weights(12, 0.25f);
    const int w = writer.addConstant("w", {1, 1, 1, 12}, weights);
    const int y = writer.addTensor("y", {1, 2, 2, 12});
    writer.addOperator(ml::tflite::BuiltinOperator::depthwiseConv2d, {x, w, -1}, {y},
                       modelwriting::depthwiseConv2DOptions(modelwriting::Padding::same, 1, 4));
    const int z = writer.addTensor("z", {1, 2, 2, 12});
    writer.addOperator(ml::tflite::BuiltinOperator::relu, {y}, {z});
    flexbuffers::Builder options;
    options.Map([&] {
        options.Int("left_rotation_idx", 0);
        options.Int("right_rotation_idx", 1);
        options.Vector("subset_idxs", [&] {
            options.Int(2);
            options.Int(3);
        });
        options.Int("output_width", 16);
        options.Int("output_height", 16);
        options.Float("scale_x", 1.5f);
        options.Float("scale_y", 1.5f);
    });
    options.Finish();
    const int points = writer.addTensor("points", {1, 4, 3});
    const int matrix = writer.addTensor("matrix", {1, 4, 4});
    writer.addCustomOperator("Landmarks2TransformMatrix", {points}, {matrix}, options.GetBuffer());
    writer.setGraphInputs({x, points});
    writer.setGraphOutputs({z, matrix});
    return writer.serialize();
}

TEST(TFLiteModelTest, ReadsTensorsOperatorsAndOptionsAsWritten) {
    const TFLiteModel model(smallModel());
    ASSERT_EQ(model.tensors().size(), 7u);
    const auto& weights = model.tensors()[1];
    EXPECT_EQ(weights.name, "w");
    EXPECT_EQ(weights.type, ml::tflite::TensorType::float16);
    EXPECT_EQ(weights.data.size(), 24u);
    EXPECT_TRUE(model.tensors()[0].data.empty());
    EXPECT_EQ(model.inputs(), (std::vector<std::int32_t>{0, 5}));
    EXPECT_EQ(model.outputs(), (std::vector<std::int32_t>{4, 6}));
    ASSERT_EQ(model.operators().size(), 4u);
    EXPECT_EQ(model.operators()[0].builtinCode, ml::tflite::BuiltinOperator::dequantize);
    const auto& convolution = model.operators()[1];
    EXPECT_EQ(convolution.inputs, (std::vector<std::int32_t>{0, 2, -1}));
    ASSERT_TRUE(convolution.options.has_value());
    EXPECT_EQ(convolution.options->scalar<std::int32_t>(ml::tflite::DepthwiseConv2DOptionsField::depthMultiplier, 0), 4);
    EXPECT_EQ(model.operators()[3].customCode, "Landmarks2TransformMatrix");
    EXPECT_FALSE(model.operators()[3].customOptions.empty());
    EXPECT_EQ(model.tensorNamed("y"), 3);
    EXPECT_FALSE(model.tensorNamed("missing").has_value());
}

TEST(TFLiteModelTest, ReadsThePublishedModelsOperatorCounts) {
    const struct {
        const char* package;
        std::size_t operators;
        std::size_t customs;
    } cases[] = {{"BlazeFaceDetector_ane_fp16", 164, 0}, {"FaceMeshLandmarker_fp16", 712, 11}};
    for (const auto& c : cases) {
        const auto text = foundation::readFile(mltest::bundledPackage(c.package) / "model.tflite");
        const TFLiteModel model(std::vector<std::uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(model.operators().size(), c.operators) << c.package;
        std::size_t customs = 0;
        for (const auto& op : model.operators()) {
            customs += op.builtinCode == ml::tflite::BuiltinOperator::custom ? 1 : 0;
        }
        EXPECT_EQ(customs, c.customs) << c.package;
    }
}

// Every damaged copy either still reads, plans and runs, or fails with the runtime's error; none
// touches memory outside its bytes and tensors (the sanitizer build checks that).
TEST(TFLiteModelTest, DamagedFilesFailWithTheRuntimesErrorOnly) {
    const auto intact = smallModel();
    std::size_t runs = 0;
    auto readOrRefuse = [&runs](std::vector<std::uint8_t> bytes) {
        try {
            const TFLiteModel model(std::move(bytes));
            ml::ExecutionPlan plan(model, 1);
            plan.run();
            ++runs;
        } catch (const ml::MLModelError&) {
        }
    };
    for (std::size_t length = 0; length < intact.size(); ++length) {
        readOrRefuse({intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(length)});
    }
    for (std::size_t position = 0; position < intact.size(); ++position) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
            auto damaged = intact;
            damaged[position] ^= flip;
            readOrRefuse(std::move(damaged));
        }
    }
    EXPECT_GT(runs, 0u); // damage in names and unused fields leaves a working model
    EXPECT_THROW(TFLiteModel(std::vector<std::uint8_t>(64, 0xff)), ml::MLModelError);
}

} // namespace
