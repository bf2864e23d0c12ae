/*
 * Checks the runtime's operators by building one-operator graphs with the writer and running them
 * through mltest::runModel. Convolutions, plain and depthwise, are compared with a direct
 * reference implementation over several paddings and strides, on both compute-unit settings. A
 * table of elementwise, pooling and layout models is compared with hand-worked results. Models the
 * runtime cannot run must fail with an unsupported error whose message names the operator.
 */
#include "ModelTestSupport.hpp"
#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using ml::tflite::BuiltinOperator::add;
using ml::tflite::BuiltinOperator::averagePool2d;
using ml::tflite::BuiltinOperator::concatenation;
using ml::tflite::BuiltinOperator::conv2d;
using ml::tflite::BuiltinOperator::depthwiseConv2d;
using ml::tflite::BuiltinOperator::logistic;
using ml::tflite::BuiltinOperator::maxPool2d;
using ml::tflite::BuiltinOperator::mul;
using ml::tflite::BuiltinOperator::pad;
using ml::tflite::BuiltinOperator::prelu;
using ml::tflite::BuiltinOperator::relu;
using ml::tflite::BuiltinOperator::reshape;
using ml::tflite::BuiltinOperator::stridedSlice;
using modelwriting::Activation;
using modelwriting::Padding;
using modelwriting::TFLiteWriter;

// (i·7) mod 23 walks 0..22 in a scrambled order, so neighbouring elements differ and indexing
// mistakes show; the defaults span -1.0 to 1.2.
std::vector<float> ramp(std::size_t count, float scale = 0.1f, float offset = -1.0f) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = offset + scale * static_cast<float>((i * 7) % 23);
    }
    return values;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-4f) {
    // ASSERT stops the helper before indexing when the lengths differ.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
    }
}

// TensorFlow's convolution on [1, H, W, C] with a [O, K, K, C] filter (or a depthwise
// [1, K, K, C * M] filter), written out directly as the reference for the runtime's.
struct ConvolutionCase {
    // multiplier is the channel multiplier for depthwise cases and the number of output channels
    // for plain ones.
    int height, width, channels, kernel, stride, multiplier;
    Padding padding;
    bool depthwise;
};

std::vector<float> referenceConvolution(const ConvolutionCase& c, const std::vector<float>& input,
                                        const std::vector<float>& filter, const std::vector<float>& bias,
                                        int& outHeight, int& outWidth, int& outChannels) {
    const bool same = c.padding == Padding::same;
    // Same padding gives ceil(H / stride); valid gives floor((H − K) / stride) + 1. For H = 5, K =
    // 3 and stride 2, that is 3 and 2.
    outHeight = same ? (c.height + c.stride - 1) / c.stride : (c.height - c.kernel) / c.stride + 1;
    outWidth = same ? (c.width + c.stride - 1) / c.stride : (c.width - c.kernel) / c.stride + 1;
    outChannels = c.depthwise ? c.channels * c.multiplier : c.multiplier;
    // Half the total padding goes before, rounded down, and any odd extra goes after. For W = 6, K
    // = 3 and stride 2: out 3, total (2·2 + 3 − 6) = 1, so padLeft is 0 and the extra column is on
    // the right.
    const int padTop = same ? std::max((outHeight - 1) * c.stride + c.kernel - c.height, 0) / 2 : 0;
    const int padLeft = same ? std::max((outWidth - 1) * c.stride + c.kernel - c.width, 0) / 2 : 0;
    std::vector<float> output;
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            for (int o = 0; o < outChannels; ++o) {
                float sum = bias[static_cast<std::size_t>(o)];
                for (int ky = 0; ky < c.kernel; ++ky) {
                    for (int kx = 0; kx < c.kernel; ++kx) {
                        const int iy = y * c.stride + ky - padTop;
                        const int ix = x * c.stride + kx - padLeft;
                        // Taps outside the input are skipped, which is the same as padding with
                        // zeros.
                        if (iy < 0 || ix < 0 || iy >= c.height || ix >= c.width) {
                            continue;
                        }
                        // Offset of the pixel's first channel in the [1, H, W, C] input.
                        const auto pixel = static_cast<std::size_t>((iy * c.width + ix) * c.channels);
                        if (c.depthwise) {
                            // The depthwise filter is [1, K, K, C·M]; output channel o reads input
                            // channel o / M, so with M = 2, channels 4 and 5 both read input
                            // channel 2.
                            const auto weight = static_cast<std::size_t>((ky * c.kernel + kx) * outChannels + o);
                            sum += input[pixel + static_cast<std::size_t>(o / c.multiplier)] * filter[weight];
                        } else {
                            for (int i = 0; i < c.channels; ++i) {
                                const auto weight =
                                    static_cast<std::size_t>(((o * c.kernel + ky) * c.kernel + kx) * c.channels + i);
                                sum += input[pixel + static_cast<std::size_t>(i)] * filter[weight];
                            }
                        }
                    }
                }
                output.push_back(sum);
            }
        }
    }
    return output;
}

TEST(OperatorTest, ConvolutionsMatchTensorFlowsPaddingAndStrides) {
    // The fields are height, width, channels, kernel, stride, multiplier, padding and depthwise.
    // The cases include a 1 x 1 kernel and a 5 x 5 depthwise valid case, where width 5 gives one
    // output column.
    const ConvolutionCase cases[] = {
        {5, 6, 3, 3, 1, 4, Padding::same, false}, {5, 6, 3, 3, 2, 4, Padding::same, false},
        {5, 6, 3, 3, 2, 2, Padding::valid, false}, {6, 6, 2, 1, 1, 5, Padding::valid, false},
        {5, 6, 3, 3, 1, 1, Padding::same, true},  {5, 6, 3, 3, 2, 2, Padding::same, true},
        {6, 5, 4, 5, 2, 1, Padding::valid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.depthwise ? "depthwise " : "") << c.kernel << "x" << c.kernel << " stride "
                                        << c.stride << (c.padding == Padding::same ? " same" : " valid"));
        const auto input = ramp(static_cast<std::size_t>(c.height * c.width * c.channels));
        const int filterOut = c.depthwise ? c.channels * c.multiplier : c.multiplier;
        const int filterIn = c.depthwise ? 1 : c.channels;
        const auto filter = ramp(static_cast<std::size_t>(filterOut * c.kernel * c.kernel * filterIn), 0.05f, -0.5f);
        const auto bias = ramp(static_cast<std::size_t>(filterOut), 0.3f, -2.0f);
        int outHeight = 0, outWidth = 0, outChannels = 0;
        // This call also fills the output dimensions that y is declared with.
        const auto expected = referenceConvolution(c, input, filter, bias, outHeight, outWidth, outChannels);

        TFLiteWriter writer;
        const int x = writer.addTensor("x", {1, c.height, c.width, c.channels});
        const int w = c.depthwise ? writer.addConstant("w", {1, c.kernel, c.kernel, filterOut}, filter)
                                  : writer.addConstant("w", {filterOut, c.kernel, c.kernel, c.channels}, filter);
        const int b = writer.addConstant("b", {filterOut}, bias);
        const int y = writer.addTensor("y", {1, outHeight, outWidth, outChannels});
        if (c.depthwise) {
            writer.addOperator(depthwiseConv2d, {x, w, b}, {y},
                               modelwriting::depthwiseConv2DOptions(c.padding, c.stride, c.multiplier));
        } else {
            writer.addOperator(conv2d, {x, w, b}, {y}, modelwriting::conv2DOptions(c.padding, c.stride));
        }
        writer.setGraphInputs({x});
        writer.setGraphOutputs({y});
        // Weights pass through half precision; the reference uses the rounded values too.
        std::vector<float> roundedFilter(filter.size()), roundedBias(bias.size());
        for (std::size_t i = 0; i < filter.size(); ++i) {
            roundedFilter[i] = ml::halfToFloat(ml::floatToHalf(filter[i]));
        }
        for (std::size_t i = 0; i < bias.size(); ++i) {
            roundedBias[i] = ml::halfToFloat(ml::floatToHalf(bias[i]));
        }
        const auto rounded = referenceConvolution(c, input, roundedFilter, roundedBias, outHeight, outWidth, outChannels);
        // Both compute-unit settings must agree with the rounded reference to within 1e-3.
        for (const auto units : {ml::MLComputeUnits::cpuOnly, ml::MLComputeUnits::all}) {
            expectNear(mltest::runModel(writer, {{"x", input}}, units).at("y"), rounded, 1e-3f);
        }
    }
}

// A one-operator model with the given input shapes and output shape.
struct OperatorCase {
    const char* name;
    std::function<void(TFLiteWriter&)> build; // adds inputs "a" (and "b"), output "y", the operator
    std::map<std::string, std::vector<float>> inputs;
    std::vector<float> expected;
};

// The expected values are worked by hand. ADD broadcasts b across the last axis: 1 + 0.5 = 1.5 and
// −2 + 10 = 8. PRELU scales only negatives: −2 · 0.25 = −0.5. As a 2 x 4 image the input's rows
// are 1, −2, 3, −4 and 5, −6, 7, −8, so the first window holds 1, −2, 5, −6, giving max 5 and mean
// −0.5. LOGISTIC of 2 is 1 / (1 + e^−2) ≈ 0.880797.
TEST(OperatorTest, ElementwisePoolingAndLayoutOperatorsComputeTheirResults) {
    const std::vector<float> twoByTwoByTwo = {1, -2, 3, -4, 5, -6, 7, -8};
    const OperatorCase cases[] = {
        {"ADD broadcasting a row, RELU fused",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 2, 2});
             const int b = w.addTensor("b", {2});
             const int y = w.addTensor("y", {1, 2, 2, 2});
             w.addOperator(add, {a, b}, {y}, modelwriting::addOptions(Activation::relu));
             w.setGraphInputs({a, b});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}, {"b", {0.5f, 10.0f}}},
         {1.5f, 8, 3.5f, 6, 5.5f, 4, 7.5f, 2}},
        {"MUL by a constant",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 2, 2});
             const std::vector<float> factor = {2, -1};
             const int b = w.addConstant("b", {1, 1, 1, 2}, factor);
             const int y = w.addTensor("y", {1, 2, 2, 2});
             w.addOperator(mul, {a, b}, {y}, modelwriting::mulOptions());
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         {2, 2, 6, 4, 10, 6, 14, 8}},
        {"PRELU with a slope per channel",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 2, 2});
             const std::vector<float> slopes = {0.5f, 0.25f};
             const int s = w.addConstant("s", {1, 1, 2}, slopes);
             const int y = w.addTensor("y", {1, 2, 2, 2});
             w.addOperator(prelu, {a, s}, {y});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         {1, -0.5f, 3, -1, 5, -1.5f, 7, -2}},
        {"RELU",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {2, 4});
             const int y = w.addTensor("y", {2, 4});
             w.addOperator(relu, {a}, {y});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         {1, 0, 3, 0, 5, 0, 7, 0}},
        {"LOGISTIC",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {4});
             const int y = w.addTensor("y", {4});
             w.addOperator(logistic, {a}, {y});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", {0, 2, -2, 20}}},
         {0.5f, 0.880797f, 0.119203f, 1.0f}},
        {"MAX_POOL_2D 2x2 stride 2",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 4, 1});
             const int y = w.addTensor("y", {1, 1, 2, 1});
             w.addOperator(maxPool2d, {a}, {y}, modelwriting::pool2DOptions(Padding::valid, 2, 2));
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         {5, 7}},
        {"AVERAGE_POOL_2D 2x2 stride 2",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 4, 1});
             const int y = w.addTensor("y", {1, 1, 2, 1});
             w.addOperator(averagePool2d, {a}, {y}, modelwriting::pool2DOptions(Padding::valid, 2, 2));
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         {-0.5f, -0.5f}},
        {"PAD channels with zeros",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 1, 2, 2});
             // One (before, after) pair per dimension; only the last gets 1 before and 2 after, so
             // [1, 2] becomes [0, 1, 2, 0, 0].
             const std::vector<std::int32_t> paddings = {0, 0, 0, 0, 0, 0, 1, 2};
             const int p = w.addInt32Constant("p", {4, 2}, paddings);
             const int y = w.addTensor("y", {1, 1, 2, 5});
             w.addOperator(pad, {a, p}, {y});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", {1, 2, 3, 4}}},
         {0, 1, 2, 0, 0, 0, 3, 4, 0, 0}},
        {"CONCATENATION on the last axis interleaves rows",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 2});
             const int b = w.addTensor("b", {1, 2, 1});
             const int y = w.addTensor("y", {1, 2, 3});
             // Axis −1 is the last axis, so each row of a is followed by the matching row of b.
             w.addOperator(concatenation, {a, b}, {y}, modelwriting::concatenationOptions(-1));
             w.setGraphInputs({a, b});
             w.setGraphOutputs({y});
         },
         {{"a", {1, 2, 3, 4}}, {"b", {9, 8}}},
         {1, 2, 9, 3, 4, 8}},
        {"CONCATENATION on axis 1 appends",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 1});
             const int b = w.addTensor("b", {1, 1, 1});
             const int y = w.addTensor("y", {1, 3, 1});
             w.addOperator(concatenation, {a, b}, {y}, modelwriting::concatenationOptions(1));
             w.setGraphInputs({a, b});
             w.setGraphOutputs({y});
         },
         {{"a", {1, 2}}, {"b", {3}}},
         {1, 2, 3}},
        {"RESHAPE keeps the order",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 2, 2});
             const int y = w.addTensor("y", {2, 4});
             w.addOperator(reshape, {a}, {y}, modelwriting::reshapeOptions({2, 4}));
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         twoByTwoByTwo},
        {"STRIDED_SLICE with a stride and a negative bound",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {2, 4});
             // Row 1 is 5, −6, 7, −8. End −1 counts from the end, giving 3 exclusive, and stride 2
             // keeps columns 0 and 2: 5 and 7.
             const std::vector<std::int32_t> begin = {1, 0}, end = {2, -1}, strides = {1, 2};
             const int bi = w.addInt32Constant("begin", {2}, begin);
             const int ei = w.addInt32Constant("end", {2}, end);
             const int si = w.addInt32Constant("strides", {2}, strides);
             const int y = w.addTensor("y", {1, 2});
             w.addOperator(stridedSlice, {a, bi, ei, si}, {y},
                           {ml::tflite::OptionsType::stridedSlice, {}});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         {{"a", twoByTwoByTwo}},
         {5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFLiteWriter writer;
        c.build(writer);
        expectNear(mltest::runModel(writer, c.inputs).at("y"), c.expected);
    }
}

// Each model must be refused with unsupported and the exact message. Operators are identified by
// their index and, where given, by their name.
TEST(OperatorTest, ModelsTheRuntimeCannotRunAreRefusedNamingTheOperator) {
    const struct {
        const char* name;
        std::function<void(TFLiteWriter&)> build;
        const char* message;
    } cases[] = {
        {"an operator the runtime lacks",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 4});
             const int y = w.addTensor("y", {1, 4});
             // A raw operator code, which the message reports as BUILTIN_25.
             w.addOperator(25, {a}, {y}); // SOFTMAX
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         "Operator 0 (BUILTIN_25) cannot run: the runtime does not run this operator."},
        {"a convolution whose output shape is wrong",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 4, 4, 1});
             const std::vector<float> weights(9, 1.0f);
             const int f = w.addConstant("f", {1, 3, 3, 1}, weights);
             // A single 3 x 3 x 1 filter gives one output channel, so the declared two channels
             // cannot fit.
             const int y = w.addTensor("y", {1, 4, 4, 2});
             w.addOperator(conv2d, {a, f}, {y}, modelwriting::conv2DOptions(Padding::same, 1));
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         "Operator 1 (CONV_2D) cannot run: its output has shape [1, 4, 4, 2] where [1, 4, 4, 1] fits."},
        {"slopes that are not one per channel",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {1, 2, 2, 2});
             const std::vector<float> slopes(4, 0.5f);
             const int s = w.addConstant("s", {2, 2}, slopes);
             const int y = w.addTensor("y", {1, 2, 2, 2});
             w.addOperator(prelu, {a, s}, {y});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         "Operator 1 (PRELU) cannot run: its slopes [2, 2] are not one per channel."},
        {"a tensor read before anything writes it",
         [](TFLiteWriter& w) {
             const int a = w.addTensor("a", {4});
             const int t = w.addTensor("t", {4});
             const int y = w.addTensor("y", {4});
             // Operators run in the order they are added, so this relu reads t before the next
             // operator writes it.
             w.addOperator(relu, {t}, {y});
             w.addOperator(relu, {a}, {t});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         "Operator 0 reads a tensor that nothing has written."},
        {"a slice of more dimensions than its masks hold",
         [](TFLiteWriter& w) {
             // 33 dimensions, one more than the 32 the message says the slice supports.
             const std::vector<std::int32_t> shape(33, 1);
             const std::vector<std::int32_t> zeros(33, 0), ones(33, 1);
             const int a = w.addTensor("a", shape);
             const int bi = w.addInt32Constant("begin", {33}, zeros);
             const int ei = w.addInt32Constant("end", {33}, ones);
             const int si = w.addInt32Constant("strides", {33}, ones);
             const int y = w.addTensor("y", shape);
             w.addOperator(stridedSlice, {a, bi, ei, si}, {y}, {ml::tflite::OptionsType::stridedSlice, {}});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         "Operator 0 (STRIDED_SLICE) cannot run: inputs of more than 32 dimensions are not supported."},
        {"an input that is a constant",
         [](TFLiteWriter& w) {
             const std::vector<std::int32_t> values = {1, 2, 3, 4};
             // A constant listed as a graph input must be refused.
             const int a = w.addInt32Constant("a", {4}, values);
             const int y = w.addTensor("y", {4});
             w.addOperator(relu, {a}, {y});
             w.setGraphInputs({a});
             w.setGraphOutputs({y});
         },
         "The model's input a is a constant."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFLiteWriter writer;
        c.build(writer);
        try {
            // Sixteen zeros for "a" do not match the element count of any of these inputs. If load
            // succeeded, runModel would then throw invalid_argument, which is caught below as "the
            // model loaded".
            mltest::runModel(writer, {{"a", std::vector<float>(16, 0.0f)}});
            ADD_FAILURE() << "the model ran";
        } catch (const ml::MLModelError& error) {
            EXPECT_EQ(error.code(), ml::MLModelError::Code::unsupported);
            EXPECT_STREQ(error.what(), c.message);
        } catch (const std::invalid_argument&) {
            ADD_FAILURE() << "the model loaded";
        }
    }
}

} // namespace
