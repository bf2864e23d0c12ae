/*
 * Predicts a crop's two eye points from a tracked face mesh with a linear model read from JSON.
 * The constructor reads and checks the anchor index lists, feature names, per-feature mean and
 * scale, constant mask, template eyes and an N x 4 coefficient table. calibratedEyes builds a
 * face-aligned frame from the two anchor averages and expresses the nose tip in it. It then
 * standardises each feature and sums the weighted features into left and right eye coordinates in
 * that frame, then maps them back to pixels. Nothing changes after construction, so calibratedEyes
 * can be called any number of times.
 */
#include "PallavornCore/Tracking/MediapipeCropCalibrator.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Tracking/CalibratorError.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pallavorn {

namespace {

using Json = nlohmann::json;

// Strict element readers: the JSON library would otherwise turn 1.5 into the integer 1 and true
// into the number 1 without a word.
std::int64_t integerElement(const Json& element) {
    // Unsigned values above the int64 range are refused instead of wrapping. Floats and booleans
    // fail the is_number_integer test.
    const bool fits = element.is_number_integer() &&
                      (!element.is_number_unsigned() ||
                       element.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) {
        // This raises the library's own type_error 302, so callers catch the same exception type
        // as for other JSON mismatches.
        throw Json::type_error::create(302, std::string("type must be a 64-bit integer, but is ") + element.type_name(),
                                       &element);
    }
    return element.get<std::int64_t>();
}

double numberElement(const Json& element) {
    if (!element.is_number()) {
        throw Json::type_error::create(302, std::string("type must be number, but is ") + element.type_name(), &element);
    }
    return element.get<double>();
}

// Every element goes through `read`, so one bad element fails the whole array.
template <typename Element, typename Read>
std::vector<Element> arrayOf(const Json& array, Read read) {
    if (!array.is_array()) {
        throw Json::type_error::create(302, std::string("type must be array, but is ") + array.type_name(), &array);
    }
    std::vector<Element> values;
    values.reserve(array.size());
    for (const auto& element : array) {
        values.push_back(read(element));
    }
    return values;
}

std::vector<std::int64_t> integers(const Json& object, const char* key) {
    return arrayOf<std::int64_t>(object.at(key), integerElement);
}

std::vector<double> numbers(const Json& object, const char* key) {
    return arrayOf<double>(object.at(key), numberElement);
}

template <typename Element>
std::vector<Element> elementsOf(const Json& object, const char* key) {
    // Plain get is enough for strings and booleans, because the library itself refuses a number
    // where either is asked for.
    return arrayOf<Element>(object.at(key), [](const Json& element) { return element.get<Element>(); });
}

// A missing bundle and a missing resource both give resourceMissing, so callers cannot tell them
// apart.
std::filesystem::path bundledCalibration() {
    const auto bundle = libraryBundle();
    if (!bundle) {
        throw CalibratorError::resourceMissing();
    }
    const auto url = bundle->urlForResource("mediapipe_crop_calibration", "json", "Resources");
    if (!url) {
        throw CalibratorError::resourceMissing();
    }
    return *url;
}

// Sorting and removing duplicates makes [3, 5, 3] and [5, 3] compare equal.
std::vector<std::int64_t> vertexSet(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// The mean x and y of the listed points.
glm::dvec2 anchorAverage(const std::vector<glm::vec3>& points, const std::vector<std::int64_t>& indices) {
    glm::dvec2 sum{0, 0};
    for (const std::int64_t index : indices) {
        // Indices are checked on each call against the mesh actually passed in, since the JSON
        // cannot know the mesh size.
        if (index < 0 || static_cast<std::uint64_t>(index) >= points.size()) {
            throw CalibratorError::malformed("missing calibration anchor index " + std::to_string(index));
        }
        const glm::vec3& point = points[static_cast<std::size_t>(index)];
        sum += glm::dvec2(point.x, point.y);
    }
    // A repeated index is counted each time, which gives that vertex more weight.
    return sum / static_cast<double>(indices.size());
}

// A point given in doubles, as floats; a coordinate beyond the float range has no float.
bool fitsFloat(glm::dvec2 point) {
    // fabs of NaN fails the comparison, so NaN and infinite coordinates both count as not fitting.
    constexpr double largest = std::numeric_limits<float>::max();
    return std::fabs(point.x) <= largest && std::fabs(point.y) <= largest;
}

glm::vec2 templatePoint(const std::vector<double>& pair) {
    const glm::dvec2 point(pair[0], pair[1]);
    if (!fitsFloat(point)) {
        throw Json::type_error::create(302, "template point does not fit a 32-bit number", nullptr);
    }
    return glm::vec2(point);
}

} // namespace

// The face-aligned frame: origin midway between the two anchors, x axis from the left anchor to
// the right one, y axis a quarter turn on (down the face for an upright face), unit = anchor
// distance.
struct MediapipeCropCalibrator::FaceFrame {
    glm::dvec2 center;
    // The anchor distance in pixels, at least 1e-6; every coordinate in this frame is a multiple
    // of it.
    double scale;
    glm::dvec2 xAxis;
    glm::dvec2 yAxis;
};

MediapipeCropCalibrator::MediapipeCropCalibrator() : MediapipeCropCalibrator(bundledCalibration()) {}

MediapipeCropCalibrator::MediapipeCropCalibrator(const std::filesystem::path& resource) {
    // Parse errors, missing keys and wrong element types surface as the JSON library's exceptions,
    // not as CalibratorError.
    const Json object = Json::parse(foundation::readFile(resource));
    leftIndices_ = integers(object, "anchor_left_indices");
    rightIndices_ = integers(object, "anchor_right_indices");
    features_ = elementsOf<std::string>(object, "features");
    featureMean_ = numbers(object, "feature_mean");
    featureScale_ = numbers(object, "feature_scale");
    constantMask_ = elementsOf<bool>(object, "constant_mask");
    const auto templateLeft = numbers(object, "template_left_px");
    const auto templateRight = numbers(object, "template_right_px");
    coef_ = arrayOf<std::vector<double>>(object.at("coef"), [](const Json& row) { return arrayOf<double>(row, numberElement); });

    const std::size_t rows = coef_.size();
    // Each row holds the left u, left v, right u and right v weights of one feature, matching the
    // four sums in calibratedEyes.
    if (rows == 0 || std::any_of(coef_.begin(), coef_.end(), [](const auto& row) { return row.size() != 4; })) {
        throw CalibratorError::malformed("coef must be N×4");
    }
    if (features_.size() != rows || featureMean_.size() != rows || featureScale_.size() != rows ||
        constantMask_.size() != rows) {
        throw CalibratorError::malformed("feature/coefficient sizes disagree");
    }
    if (templateLeft.size() != 2 || templateRight.size() != 2) {
        throw CalibratorError::malformed("template points must be 2D");
    }
    templateLeft_ = templatePoint(templateLeft);
    templateRight_ = templatePoint(templateRight);
    // An empty anchor averages to 0/0; anchors made of the same vertices, or template eyes on one
    // spot, put the two eyes zero apart. Each would give every frame a degenerate crop.
    if (leftIndices_.empty() || rightIndices_.empty()) {
        throw CalibratorError::malformed("anchor index lists must not be empty");
    }
    if (vertexSet(leftIndices_) == vertexSet(rightIndices_)) {
        throw CalibratorError::malformed("left and right anchors must not be the same vertices");
    }
    if (templateLeft_ == templateRight_) {
        throw CalibratorError::malformed("template eyes must be apart");
    }
}

MediapipeCropCalibrator::FaceFrame MediapipeCropCalibrator::faceFrame(const std::vector<glm::vec3>& points) const {
    const glm::dvec2 left = anchorAverage(points, leftIndices_);
    const glm::dvec2 right = anchorAverage(points, rightIndices_);
    const glm::dvec2 center = (left + right) / 2.0;
    const glm::dvec2 span = right - left;
    // The clamp keeps the axes finite when the anchors coincide. For example, left (100, 200) and
    // right (160, 280) give centre (130, 240), scale 100, x axis (0.6, 0.8) and y axis (-0.8,
    // 0.6).
    const double scale = std::max(std::hypot(span.x, span.y), 1e-6);
    const glm::dvec2 xAxis = span / scale;
    return FaceFrame{center, scale, xAxis, glm::dvec2(-xAxis.y, xAxis.x)};
}

std::vector<double> MediapipeCropCalibrator::featureVector(const std::vector<glm::vec3>& points,
                                                           const FaceFrame& frame) const {
    // Vertex 1 is read as the nose tip. Anchor indices have already been checked by anchorAverage
    // in faceFrame.
    if (points.size() < 2) {
        throw CalibratorError::malformed("mesh result is missing the nose-tip index (1)");
    }
    const glm::dvec2 nose = glm::dvec2(points[1].x, points[1].y) - frame.center;
    // This is a dot product with each unit axis, divided by scale. Continuing the example, a nose
    // at (130, 290) is (0, 50) from the centre, giving noseX 0.4 and noseY 0.3.
    const double noseX = (nose.x * frame.xAxis.x + nose.y * frame.xAxis.y) / frame.scale;
    const double noseY = (nose.x * frame.yAxis.x + nose.y * frame.yAxis.y) / frame.scale;
    std::vector<double> values;
    values.reserve(features_.size());
    // Values follow the order of features_, which is also the row order of coef_ and the
    // normalisation arrays. An unknown name throws on the first call, not at load.
    for (const auto& name : features_) {
        if (name == "constant") {
            values.push_back(1);
        } else if (name == "nose_x") {
            values.push_back(noseX);
        } else if (name == "nose_y") {
            values.push_back(noseY);
        } else {
            throw CalibratorError::malformed("unsupported feature " + name);
        }
    }
    return values;
}

CropEyePair MediapipeCropCalibrator::calibratedEyes(const std::vector<glm::vec3>& meshPoints) const {
    const FaceFrame frame = faceFrame(meshPoints);
    const std::vector<double> values = featureVector(meshPoints, frame);
    double lu = 0;
    double lv = 0;
    double ru = 0;
    double rv = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Masked features skip standardisation, so the constant 1 multiplies its coefficients
        // directly. For example, nose_x 0.4 with mean 0.1 and scale 0.5 gives z = 0.6.
        const double z = constantMask_[i] ? values[i] : (values[i] - featureMean_[i]) / featureScale_[i];
        lu += z * coef_[i][0];
        lv += z * coef_[i][1];
        ru += z * coef_[i][2];
        rv += z * coef_[i][3];
    }
    // Mapping back to pixels: with lu = -0.5 and lv = 0 in the example frame, left is (130, 240) +
    // 100 * (-0.3, -0.4) = (100, 200).
    const glm::dvec2 left = frame.center + frame.scale * (lu * frame.xAxis + lv * frame.yAxis);
    const glm::dvec2 right = frame.center + frame.scale * (ru * frame.xAxis + rv * frame.yAxis);
    // A zero feature scale or an empty mesh region gives no number here, and an eye that is not
    // a number would leave the crop nowhere.
    if (!fitsFloat(left) || !fitsFloat(right)) {
        throw CalibratorError::malformed("predicted eyes are not finite");
    }
    return CropEyePair{glm::vec2(left), glm::vec2(right)};
}

} // namespace pallavorn
