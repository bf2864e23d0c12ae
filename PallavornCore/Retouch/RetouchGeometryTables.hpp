#pragma once

#include <glm/vec2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

// Landmark index tables and the normalised face template of the retouch geometry. Indices are
// into the 93-point landmark layout: 0-16 jaw (image left to right, 8 the chin), 17-26 brows,
// 27-35 nose, 36-41 image-left eye, 42-47 image-right eye, 48-59 outer lips, 60-67 inner lips
// (62 upper middle, 66 lower middle), 68-74 forehead (71 top middle), 75-92 eye rings.
namespace pallavorn::RetouchGeometry {

using IndexTriangle = std::array<std::int32_t, 3>;

inline constexpr std::array<int, 6> leftEyeIndices{36, 37, 38, 39, 40, 41};
inline constexpr std::array<int, 6> rightEyeIndices{42, 43, 44, 45, 46, 47};
inline constexpr std::array<int, 17> faceContourIndices{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr std::array<int, 7> foreheadIndices{68, 69, 70, 71, 72, 73, 74};

// Around the jaw, then back over the forehead.
inline constexpr std::array<int, 24> skinMaskOutlineIndices{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 74, 73, 72, 71, 70, 69, 68,
};

// Flat lists of triangles: 6 inside the mouth, 19 over the lips.
inline constexpr std::array<int, 18> mouthTriangleIndices{
    60, 67, 61, 67, 66, 62, 67, 62, 61, 66, 65, 62, 65, 63, 62, 65, 64, 63,
};
inline constexpr std::array<int, 57> lipTriangleIndices{
    48, 60, 49, 60, 61, 49, 49, 61, 50, 61, 62, 50, 62, 51, 50, 62, 63, 51, 63, 52,
    51, 63, 53, 52, 63, 64, 53, 64, 54, 53, 65, 55, 64, 55, 54, 64, 56, 55, 65, 66,
    56, 65, 57, 56, 66, 58, 57, 66, 59, 58, 67, 60, 59, 67, 48, 59, 60,
};

namespace detail {

inline constexpr std::size_t landmarkIndexLimit = 93;

consteval std::array<bool, landmarkIndexLimit> mouthIndexUsed() {
    std::array<bool, landmarkIndexLimit> used{};
    for (const int index : mouthTriangleIndices) {
        used[static_cast<std::size_t>(index)] = true;
    }
    for (const int index : lipTriangleIndices) {
        used[static_cast<std::size_t>(index)] = true;
    }
    return used;
}

consteval std::size_t activeMouthIndexCount() {
    std::size_t count = 0;
    for (const bool used : mouthIndexUsed()) {
        count += used ? 1 : 0;
    }
    return count;
}

consteval std::array<int, activeMouthIndexCount()> makeActiveMouthIndices() {
    std::array<int, activeMouthIndexCount()> indices{};
    std::size_t next = 0;
    const auto used = mouthIndexUsed();
    for (std::size_t index = 0; index < used.size(); ++index) {
        if (used[index]) {
            indices[next++] = static_cast<int>(index);
        }
    }
    return indices;
}

} // namespace detail

// The distinct indices of the mouth and lip triangles, ascending.
inline constexpr auto activeMouthIndices = detail::makeActiveMouthIndices();

inline constexpr std::array<IndexTriangle, 8> eyeTriangleIndices{{
    {43, 42, 47}, {44, 43, 47}, {46, 44, 47}, {46, 45, 44},
    {37, 36, 41}, {38, 37, 41}, {40, 38, 41}, {40, 39, 38},
}};

// Triangles over the jaw, eyes, lips and forehead (brows and nose are not used).
inline constexpr std::array<IndexTriangle, 88> skinTriangleIndices{{
    {14, 45, 46}, {44, 45, 46}, {1, 2, 36}, {0, 1, 36}, {36, 37, 41}, {37, 40, 41},
    {1, 2, 3}, {2, 3, 41}, {3, 41, 48}, {37, 38, 40}, {3, 4, 48}, {4, 5, 48},
    {49, 59, 67}, {49, 61, 67}, {5, 6, 48}, {6, 7, 59}, {7, 8, 58}, {8, 9, 56},
    {47, 53, 54}, {46, 47, 54}, {9, 10, 54}, {53, 55, 65}, {53, 63, 65}, {10, 11, 54},
    {50, 51, 52}, {39, 50, 52}, {11, 12, 54}, {40, 49, 50}, {39, 40, 50}, {12, 13, 54},
    {13, 14, 15}, {13, 14, 46}, {2, 36, 41}, {14, 15, 45}, {40, 48, 49}, {15, 16, 45},
    {43, 71, 72}, {42, 43, 71}, {8, 56, 57}, {8, 57, 58}, {0, 36, 68}, {36, 37, 68},
    {13, 46, 54}, {42, 43, 47}, {37, 38, 69}, {38, 69, 70}, {38, 39, 40}, {38, 39, 71},
    {43, 44, 47}, {47, 52, 53}, {40, 41, 48}, {39, 42, 52}, {39, 42, 71}, {38, 70, 71},
    {44, 45, 74}, {44, 73, 74}, {43, 44, 73}, {16, 45, 74}, {44, 46, 47}, {42, 47, 52},
    {54, 55, 64}, {9, 54, 55}, {6, 48, 59}, {48, 49, 60}, {57, 58, 67}, {57, 66, 67},
    {49, 50, 61}, {62, 63, 66}, {63, 65, 66}, {50, 51, 61}, {52, 53, 63}, {51, 52, 63},
    {53, 54, 64}, {53, 55, 64}, {9, 55, 56}, {51, 62, 63}, {55, 56, 65}, {56, 57, 65},
    {49, 59, 60}, {7, 58, 59}, {48, 59, 60}, {58, 59, 67}, {51, 61, 62}, {61, 62, 66},
    {57, 65, 66}, {61, 66, 67}, {37, 68, 69}, {43, 72, 73},
}};

// A triangulation of the template's points 0 to 74 (Delaunay in crop pixels) that covers the
// whole face, brows, eyes, nose and lips included: warped onto the actual crop points, it carries
// the template's face mask onto each face, features where the face has them.
inline constexpr std::array<IndexTriangle, 126> faceMaskTriangleIndices{{
    {0, 36, 1}, {0, 17, 36}, {0, 68, 17}, {1, 2, 3}, {1, 41, 2}, {1, 36, 41}, {2, 31, 3}, {2, 41, 31},
    {3, 48, 4}, {3, 31, 48}, {4, 48, 5}, {5, 48, 6}, {6, 59, 7}, {6, 48, 59}, {7, 57, 8}, {7, 58, 57},
    {7, 59, 58}, {8, 57, 9}, {9, 55, 10}, {9, 56, 55}, {9, 57, 56}, {10, 54, 11}, {10, 55, 54}, {11, 54, 12},
    {12, 54, 13}, {13, 14, 15}, {13, 35, 14}, {13, 54, 35}, {14, 46, 15}, {14, 35, 46}, {15, 45, 16},
    {15, 46, 45}, {16, 45, 26}, {16, 26, 74}, {17, 18, 37}, {17, 68, 18}, {17, 37, 36}, {18, 19, 37},
    {18, 68, 19}, {19, 20, 38}, {19, 70, 20}, {19, 38, 37}, {19, 68, 69}, {19, 69, 70}, {20, 22, 21},
    {20, 21, 38}, {20, 23, 22}, {20, 71, 23}, {20, 70, 71}, {21, 22, 27}, {21, 27, 39}, {21, 39, 38},
    {22, 23, 43}, {22, 42, 27}, {22, 43, 42}, {23, 24, 43}, {23, 72, 24}, {23, 71, 72}, {24, 25, 44},
    {24, 74, 25}, {24, 44, 43}, {24, 72, 73}, {24, 73, 74}, {25, 26, 44}, {25, 74, 26}, {26, 45, 44},
    {27, 28, 39}, {27, 42, 28}, {28, 29, 39}, {28, 42, 29}, {29, 30, 40}, {29, 47, 30}, {29, 40, 39},
    {29, 42, 47}, {30, 32, 31}, {30, 31, 40}, {30, 33, 32}, {30, 34, 33}, {30, 35, 34}, {30, 47, 35},
    {31, 32, 49}, {31, 41, 40}, {31, 49, 48}, {32, 33, 50}, {32, 50, 49}, {33, 34, 52}, {33, 51, 50},
    {33, 52, 51}, {34, 35, 53}, {34, 53, 52}, {35, 47, 46}, {35, 54, 53}, {36, 37, 41}, {37, 38, 40},
    {37, 40, 41}, {38, 39, 40}, {42, 43, 47}, {43, 44, 47}, {44, 45, 46}, {44, 46, 47}, {48, 49, 60},
    {48, 60, 59}, {49, 50, 61}, {49, 59, 60}, {49, 67, 59}, {49, 61, 67}, {50, 51, 61}, {51, 52, 63},
    {51, 62, 61}, {51, 63, 62}, {52, 53, 63}, {53, 54, 64}, {53, 65, 63}, {53, 64, 65}, {54, 55, 64},
    {55, 56, 65}, {55, 65, 64}, {56, 57, 65}, {57, 58, 67}, {57, 66, 65}, {57, 67, 66}, {58, 59, 67},
    {61, 62, 67}, {62, 63, 65}, {62, 65, 66}, {62, 66, 67},
}};

// The face template: one template-space point (0..1 by 0..1 over the 320 x 512 crop) for each of
// the landmarks 0 to 74.
inline constexpr std::array<glm::vec2, 75> skinWarpMaskCoords{{
    {0.0421762f, 0.487153f}, {0.0500338f, 0.560045f}, {0.0755181f, 0.620317f}, // 0-2
    {0.0948984f, 0.698092f}, {0.137781f, 0.771647f}, {0.193622f, 0.831325f}, // 3-5
    {0.259681f, 0.871988f}, {0.360374f, 0.913295f}, {0.498861f, 0.947289f}, // 6-8
    {0.651481f, 0.912651f}, {0.752872f, 0.870433f}, {0.817881f, 0.828784f}, // 9-11
    {0.871161f, 0.768013f}, {0.911349f, 0.693912f}, {0.928775f, 0.616852f}, // 12-14
    {0.953375f, 0.557976f}, {0.961071f, 0.486209f}, {0.129016f, 0.390616f}, // 15-17
    {0.193954f, 0.356384f}, {0.268447f, 0.360661f}, {0.345591f, 0.379751f}, // 18-20
    {0.395911f, 0.40318f}, {0.603572f, 0.40293f}, {0.655087f, 0.379706f}, // 21-23
    {0.73339f, 0.360881f}, {0.808846f, 0.357116f}, {0.874336f, 0.391943f}, // 24-26
    {0.500528f, 0.449956f}, {0.500177f, 0.495004f}, {0.499794f, 0.522222f}, // 27-29
    {0.499353f, 0.558485f}, {0.382572f, 0.657104f}, {0.433061f, 0.673528f}, // 30-32
    {0.497725f, 0.68691f}, {0.56257f, 0.673988f}, {0.613009f, 0.657852f}, // 33-35
    {0.146562f, 0.473173f}, {0.21314f, 0.433084f}, {0.328543f, 0.427218f}, // 36-38
    {0.440987f, 0.473173f}, {0.322625f, 0.502506f}, {0.216099f, 0.504462f}, // 39-41
    {0.57586f, 0.473173f}, {0.674091f, 0.429906f}, {0.785342f, 0.432958f}, // 42-44
    {0.862164f, 0.473173f}, {0.781145f, 0.503913f}, {0.67483f, 0.501338f}, // 45-47
    {0.340481f, 0.770219f}, {0.405614f, 0.733329f}, {0.450937f, 0.718614f}, // 48-50
    {0.501026f, 0.729415f}, {0.545445f, 0.718872f}, {0.591003f, 0.733933f}, // 51-53
    {0.65643f, 0.770747f}, {0.605481f, 0.80372f}, {0.565386f, 0.819888f}, // 54-56
    {0.499093f, 0.828593f}, {0.42988f, 0.819325f}, {0.390455f, 0.802527f}, // 57-59
    {0.353177f, 0.771144f}, {0.465801f, 0.755609f}, {0.499093f, 0.756188f}, // 60-62
    {0.530642f, 0.755869f}, {0.642564f, 0.771706f}, {0.535245f, 0.788739f}, // 63-65
    {0.497687f, 0.791045f}, {0.460544f, 0.788626f}, {0.0698413f, 0.210084f}, // 66-68
    {0.2f, 0.0945378f}, {0.333333f, 0.0441176f}, {0.501587f, 0.0231092f}, // 69-71
    {0.667899f, 0.0438386f}, {0.802708f, 0.0940938f}, {0.932816f, 0.209588f}, // 72-74
}};

} // namespace pallavorn::RetouchGeometry
