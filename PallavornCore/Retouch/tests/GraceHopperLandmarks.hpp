#pragma once

#include <glm/vec2.hpp>

#include <vector>

// The 93 landmarks of the face in graceHopperPhotoPath (512 x 600), placed by hand in frame
// pixels, in the order the mesh mapping produces them (eye contours from each eye's image-outer
// corner; each eye group is the iris centre and four iris points, the first four repeated).
inline std::vector<glm::vec2> graceHopperLandmarks() {
    return {
        // 0-16 jaw line, image left to right (8 the chin)
        {168, 195}, {170, 212}, {173, 229}, {177, 246}, {183, 263}, {191, 280}, {203, 296}, {225, 312}, {260, 325},
        {295, 315}, {318, 300}, {333, 284}, {343, 266}, {350, 248}, {355, 230}, {358, 212}, {360, 194},
        // 17-26 brows
        {200, 178}, {210, 173}, {222, 171}, {234, 172}, {245, 175}, {282, 173}, {293, 170}, {305, 168}, {317, 169},
        {328, 173},
        // 27-35 nose bridge and base
        {263, 190}, {263, 205}, {264, 220}, {265, 238}, {250, 243}, {256, 246}, {264, 248}, {272, 246}, {279, 243},
        // 36-41 image-left eye: outer corner, upper lid, inner corner, lower lid
        {210, 191}, {218, 185.5f}, {228, 185.5f}, {238, 191.5f}, {229, 195.5f}, {218, 195.5f},
        // 42-47 image-right eye: outer corner, upper lid, inner corner, lower lid
        {320, 188}, {311, 182.5f}, {298, 182.5f}, {289, 189}, {298, 192.5f}, {312, 192.5f},
        // 48-59 outer lips
        {229, 278}, {240, 273}, {253, 271}, {264, 272}, {275, 271}, {289, 272}, {303, 277}, {292, 286}, {279, 291},
        {265, 292}, {251, 291}, {238, 286},
        // 60-67 inner lips (62 upper middle, 66 lower middle): closed
        {232, 278}, {252, 277}, {264, 277.5f}, {277, 277}, {300, 277}, {277, 279}, {264, 279.5f}, {252, 279},
        // 68-74 forehead (71 top middle)
        {172, 170}, {190, 155}, {220, 147}, {262, 145}, {305, 146}, {335, 153}, {355, 168},
        // 75-83 image-left iris group, 84-92 image-right iris group
        {222, 190}, {227, 190}, {222, 185}, {217, 190}, {222, 195}, {222, 190}, {227, 190}, {222, 185}, {217, 190},
        {304, 187}, {309, 187}, {304, 182}, {299, 187}, {304, 192}, {304, 187}, {309, 187}, {304, 182}, {299, 187},
    };
}
