// Writes the model packages of the retouch library's resource bundle:
//   glimsora-model-builder <MediaPipe model folder> <output folder>
#include "tools/ModelBuilder/MediaPipePackages.hpp"
#include "tools/ModelBuilder/RetouchModels.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    // Exactly two arguments are accepted, the model folder and then the output folder; any other
    // count prints the usage and exits with 2, which keeps it apart from the 1 used for a failed
    // build.
    if (argc != 3) {
        std::cerr << "usage: glimsora-model-builder <MediaPipe model folder> <output folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path models = argv[1];
        const std::filesystem::path output = argv[2];
        // The two face packages take the model folder and the output folder, while the skin and
        // teeth packages take only the output folder. The first exception stops every later
        // package and exits with 1.
        modelbuilder::writeFaceDetectorPackage(models, output);
        modelbuilder::writeFaceMeshPackage(models, output);
        modelbuilder::writeSkinPackage(output);
        modelbuilder::writeTeethPackage(output);
    } catch (const std::exception& error) {
        std::cerr << "glimsora-model-builder: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
