// Fuzz driver: the crop-eye calibration file loaded and used on a face mesh, as tracking does.

#include "PallavornCore/Tracking/CalibratorError.hpp"
#include "PallavornCore/Tracking/MediapipeCropCalibrator.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace {

// A mesh of 478 distinct points spread over a 640x480 frame.
const std::vector<glm::vec3>& meshPoints() {
    static const std::vector<glm::vec3> points = [] {
        std::vector<glm::vec3> mesh;
        for (int i = 0; i < 478; ++i) {
            mesh.emplace_back(200.0f + static_cast<float>(i % 22) * 10.0f, 100.0f + static_cast<float>(i / 22) * 12.0f,
                              static_cast<float>(i % 7));
        }
        return mesh;
    }();
    return points;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzzing::scratchFolder() / "mediapipe_crop_calibration.json";
    fuzzing::writeInput(path, data, size);
    try {
        const pallavorn::MediapipeCropCalibrator calibrator(path);
        calibrator.calibratedEyes(meshPoints());
    } catch (const pallavorn::CalibratorError&) {
        // Calibration data whose parts do not fit together, or that does not fit the mesh.
    } catch (const nlohmann::json::exception&) {
        // Not JSON of the calibration's shape.
    } catch (const std::system_error&) {
        // Not readable as a file of its size.
    }
    return 0;
}
