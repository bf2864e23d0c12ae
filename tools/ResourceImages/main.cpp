// Writes the retouch renderer's mask, lookup and tone images into a folder:
//   glimsora-resource-images <output folder>
#include "tools/ResourceImages/LookupImages.hpp"
#include "tools/ResourceImages/MaskImages.hpp"

#include "Platform/Graphics/PNGCodec.hpp"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    // Exactly one argument, the output folder, is accepted. A wrong count exits with 2, and any
    // exception while writing exits with 1.
    if (argc != 2) {
        std::cerr << "usage: glimsora-resource-images <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        // Creates the folder and any missing parents before the first PNG is written; a folder
        // that already exists is kept.
        std::filesystem::create_directories(folder);
        graphics::writePNG(resource_images::makeSkinMask(), folder / "skin_mask.png");
        graphics::writePNG(resource_images::makeTeethWhiteningMask(), folder / "teeth_whitening_mask.png");
        graphics::writePNG(resource_images::makeLookup(), folder / "lookup.png");
        // Each tone for which appliesGrade is true gets a file named tone_ followed by the tone's
        // case name. Tones it rejects get no table. A failure stops the loop and leaves earlier
        // files in place.
        for (const auto tone : pallavorn::allRetouchTones) {
            if (pallavorn::appliesGrade(tone)) {
                graphics::writePNG(resource_images::makeToneTable(tone),
                                   folder / ("tone_" + std::string(pallavorn::caseName(tone)) + ".png"));
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "glimsora-resource-images: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
