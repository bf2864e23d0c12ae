/*
 * Reads the custom operators' flexbuffer options and builds one run step for each of three
 * operators. Each builder checks arity, shapes and options through the OperatorContext and refuses
 * the model otherwise. It then returns a closure over raw tensor pointers that does the work when
 * the plan runs, so all checks happen once and the closures do none. The landmarks operator writes
 * a row-major 4 x 4 matrix. The other two read a matrix input in that layout and use only entries
 * 0, 1, 3, 4, 5 and 7.
 */
#include "Platform/ML/MediaPipeOperators.hpp"

#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/Operators.hpp"

#include <flatbuffers/flexbuffers.h>

#include <algorithm>
#include <cmath>
#include <limits>

// MediaPipe's three custom operators of the attention face mesh, written from the operators'
// published descriptions: the mesh picks a region around the lips and each eye, resamples the
// feature map there, and maps the refined points back through the same matrix.
namespace ml {

namespace {

// An empty span has no root. Verifying before GetRoot makes a damaged buffer throw invalidPackage
// instead of being walked.
flexbuffers::Map optionsMap(std::span<const std::uint8_t> customOptions) {
    if (customOptions.empty() || !flexbuffers::VerifyBuffer(customOptions.data(), customOptions.size())) {
        throw MLModelError(MLModelError::Code::invalidPackage, "A custom operator's options are damaged.");
    }
    const auto root = flexbuffers::GetRoot(customOptions.data(), customOptions.size());
    if (!root.IsMap()) {
        throw MLModelError(MLModelError::Code::invalidPackage, "A custom operator's options are not a map.");
    }
    return root.AsMap();
}

// The output size of TransformTensorBilinear, as its options give it.
std::pair<int, int> outputSize(std::span<const std::uint8_t> customOptions) {
    const auto map = optionsMap(customOptions);
    // A missing key reads as a flexbuffers null, which converts to 0, so the builder's range check
    // refuses it.
    return {map["output_width"].AsInt32(), map["output_height"].AsInt32()};
}

} // namespace

LandmarksToTransformMatrixOptions readLandmarksToTransformMatrixOptions(std::span<const std::uint8_t> customOptions) {
    const auto map = optionsMap(customOptions);
    LandmarksToTransformMatrixOptions options;
    // No key is checked for presence. A missing key converts to 0, even for the scale keys whose
    // struct default is 1.
    options.leftRotationIndex = map["left_rotation_idx"].AsInt32();
    options.rightRotationIndex = map["right_rotation_idx"].AsInt32();
    // Writers store the list as a typed or as a plain vector.
    const auto subset = map["subset_idxs"];
    // If the value is neither kind of vector, the list stays empty, and
    // buildLandmarksToTransformMatrix refuses an empty list.
    if (subset.IsTypedVector()) {
        const auto values = subset.AsTypedVector();
        for (std::size_t i = 0; i < values.size(); ++i) {
            options.subsetIndices.push_back(values[i].AsInt32());
        }
    } else if (subset.IsVector()) {
        const auto values = subset.AsVector();
        for (std::size_t i = 0; i < values.size(); ++i) {
            options.subsetIndices.push_back(values[i].AsInt32());
        }
    }
    options.outputWidth = map["output_width"].AsInt32();
    options.outputHeight = map["output_height"].AsInt32();
    options.scaleX = map["scale_x"].AsFloat();
    options.scaleY = map["scale_y"].AsFloat();
    options.targetRotationRadians = map["target_rotation_radians"].AsFloat();
    return options;
}

std::vector<float> landmarksToTransformMatrix(const LandmarksToTransformMatrixOptions& options,
                                              std::span<const float> landmarks) {
    // Landmarks are packed as (x, y, z) triples, and z is never read.
    auto x = [&](int index) { return landmarks[static_cast<std::size_t>(index) * 3]; };
    auto y = [&](int index) { return landmarks[static_cast<std::size_t>(index) * 3 + 1]; };
    // The angle of the line between the rotation landmarks; the grid's x axis follows it.
    const float lineAngle = std::atan2(y(options.rightRotationIndex) - y(options.leftRotationIndex),
                                       x(options.rightRotationIndex) - x(options.leftRotationIndex));
    // With a target of 0, the grid's x axis runs along the line. A non-zero target leaves the line
    // at that angle to the grid's x axis.
    const float angle = lineAngle - options.targetRotationRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Bounding box of the subset in the frame turned by -angle, so the line is level.
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const int index : options.subsetIndices) {
        const float u = c * x(index) + s * y(index);
        const float v = -s * x(index) + c * y(index);
        minX = std::min(minX, u);
        maxX = std::max(maxX, u);
        minY = std::min(minY, v);
        maxY = std::max(maxY, v);
    }
    // The box centre is found in the turned frame and then rotated back by +angle into landmark
    // coordinates. With angle 0, it is simply the box midpoint.
    const float centreU = (minX + maxX) / 2;
    const float centreV = (minY + maxY) / 2;
    const float centreX = c * centreU - s * centreV;
    const float centreY = s * centreU + c * centreV;
    // This is landmark units per output cell. For example, a box 40 wide with scale_x 1.5 and an
    // output width of 64 gives 60 / 64 = 0.9375.
    const float scaleX = options.scaleX * (maxX - minX) / static_cast<float>(options.outputWidth);
    const float scaleY = options.scaleY * (maxY - minY) / static_cast<float>(options.outputHeight);
    // Subtracting half the output size first makes grid point (halfWidth, halfHeight) land exactly
    // on (centreX, centreY), so the grid is centred on the box.
    const float halfWidth = static_cast<float>(options.outputWidth) / 2;
    const float halfHeight = static_cast<float>(options.outputHeight) / 2;
    // T(centre) * R(angle) * S(scale) * T(-half size), row-major.
    return {c * scaleX, -s * scaleY, 0, centreX - c * scaleX * halfWidth + s * scaleY * halfHeight,
            s * scaleX, c * scaleY,  0, centreY - s * scaleX * halfWidth - c * scaleY * halfHeight,
            0,          0,           1, 0,
            0,          0,           0, 1};
}

PlanStep buildLandmarksToTransformMatrix(const OperatorContext& context) {
    // The operator takes one input, the landmarks, and gives one output, the matrix.
    context.requireArity(1, 1);
    const auto& input = context.input(0);
    context.requireRank(input, 3, "landmarks");
    // With one batch of triples, index x 3 + 1 stays inside the data for any index below shape[1].
    if (input.shape[0] != 1 || input.shape[2] != 3) {
        context.refuse("its landmarks " + shapeText(input.shape) + " are not one set of (x, y, z)");
    }
    context.requireShape(context.output(0), {1, 4, 4}, "output");
    auto options = readLandmarksToTransformMatrixOptions(context.op().customOptions);
    const auto count = static_cast<int>(input.shape[1]);
    auto inRange = [count](int index) { return index >= 0 && index < count; };
    // Every index is checked here, once, so the closure can index the landmarks without bounds
    // checks. An empty subset has no bounding box, and output sizes below 1 would divide by zero.
    if (!inRange(options.leftRotationIndex) || !inRange(options.rightRotationIndex) || options.subsetIndices.empty() ||
        !std::all_of(options.subsetIndices.begin(), options.subsetIndices.end(), inRange) ||
        options.outputWidth < 1 || options.outputHeight < 1) {
        context.refuse("its options name landmarks or sizes out of range");
    }
    // The closure captures tensor pointers, not the context, so each run reads whatever the
    // landmark tensor holds at that moment.
    const float* landmarks = input.data;
    float* output = context.output(0).data;
    const std::size_t values = input.count();
    return [options = std::move(options), landmarks, output, values] {
        // Each run builds a fresh 16-float matrix and copies it into the 1 x 4 x 4 output.
        const auto matrix = landmarksToTransformMatrix(options, {landmarks, values});
        std::copy(matrix.begin(), matrix.end(), output);
    };
}

PlanStep buildTransformTensorBilinear(const OperatorContext& context) {
    context.requireArity(2, 1);
    const auto& input = context.input(0);
    context.requireRank(input, 4, "input");
    context.requireShape(context.input(1), {1, 4, 4}, "matrix");
    const auto size = outputSize(context.op().customOptions);
    const int width = size.first;
    const int height = size.second;
    // Each side is capped at 4096, which bounds the output grid and the int loop counters.
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
        context.refuse("its output size is out of range");
    }
    // The input layout is [batch, height, width, channels], so the channels are the last
    // dimension.
    const std::size_t channels = input.shape[3];
    context.requireShape(context.output(0),
                         {input.shape[0], static_cast<std::size_t>(height), static_cast<std::size_t>(width), channels},
                         "output");
    // The closure reads a single height x width plane, so a batch larger than one is refused.
    if (input.shape[0] != 1) {
        context.refuse("it runs on one image at a time");
    }
    const float* feature = input.data;
    const float* matrix = context.input(1).data;
    float* output = context.output(0).data;
    const auto inputHeight = static_cast<int>(input.shape[1]);
    const auto inputWidth = static_cast<int>(input.shape[2]);
    return [=] {
        // Sample at cell centres: shift the translation by half a cell and back by half a pixel.
        const float ox = matrix[3] + 0.5f * matrix[0] + 0.5f * matrix[1] - 0.5f;
        const float oy = matrix[7] + 0.5f * matrix[4] + 0.5f * matrix[5] - 0.5f;
        float* out = output;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column, out += channels) {
                // Only the 2 x 2 linear part and the translation are used; the z column and the
                // last two rows play no part.
                const float sx = matrix[0] * column + matrix[1] * row + ox;
                const float sy = matrix[4] * column + matrix[5] * row + oy;
                // Also false for NaN, so a degenerate matrix gives zeros.
                if (!(sx >= 0 && sy >= 0 && sx <= inputWidth - 1 && sy <= inputHeight - 1)) {
                    std::fill(out, out + channels, 0.0f);
                    continue;
                }
                // sx and sy are non-negative here, so truncation acts as floor. At the right or
                // bottom edge, x1 clamps to x0 and tx is 0, so the edge pixel is used alone.
                const int x0 = static_cast<int>(sx);
                const int y0 = static_cast<int>(sy);
                const int x1 = std::min(x0 + 1, inputWidth - 1);
                const int y1 = std::min(y0 + 1, inputHeight - 1);
                const float tx = sx - static_cast<float>(x0);
                const float ty = sy - static_cast<float>(y0);
                // The offsets follow the dense [1, height, width, channels] layout of the feature
                // map.
                const float* p00 = feature + (static_cast<std::size_t>(y0) * inputWidth + x0) * channels;
                const float* p01 = feature + (static_cast<std::size_t>(y0) * inputWidth + x1) * channels;
                const float* p10 = feature + (static_cast<std::size_t>(y1) * inputWidth + x0) * channels;
                const float* p11 = feature + (static_cast<std::size_t>(y1) * inputWidth + x1) * channels;
                for (std::size_t k = 0; k < channels; ++k) {
                    // Interpolates along x on both rows, then along y. For example, with tx 0.25,
                    // ty 0.5, p00 0, p01 4, p10 8 and p11 12: top is 1, bottom is 9 and the result
                    // is 5.
                    const float top = p00[k] + (p01[k] - p00[k]) * tx;
                    const float bottom = p10[k] + (p11[k] - p10[k]) * tx;
                    out[k] = top + (bottom - top) * ty;
                }
            }
        }
    };
}

PlanStep buildTransformLandmarks(const OperatorContext& context) {
    context.requireArity(2, 1);
    const auto& points = context.input(0);
    context.requireRank(points, 3, "points");
    // The points are one set of (x, y) pairs, and the output takes the same shape.
    if (points.shape[0] != 1 || points.shape[2] != 2) {
        context.refuse("its points " + shapeText(points.shape) + " are not one set of (x, y)");
    }
    context.requireShape(context.input(1), {1, 4, 4}, "matrix");
    context.requireShape(context.output(0), points.shape, "output");
    const float* source = points.data;
    const float* matrix = context.input(1).data;
    float* output = context.output(0).data;
    const std::size_t count = points.shape[1];
    return [=] {
        for (std::size_t i = 0; i < count; ++i) {
            const float x = source[2 * i];
            const float y = source[2 * i + 1];
            // Applies the first two matrix rows to (x, y, 0, 1), so z and w play no part.
            output[2 * i] = matrix[0] * x + matrix[1] * y + matrix[3];
            output[2 * i + 1] = matrix[4] * x + matrix[5] * y + matrix[7];
        }
    };
}

} // namespace ml
