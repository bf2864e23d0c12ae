#include "tools/ResourceImages/LookupImages.hpp"

#include "tools/ResourceImages/Shapes.hpp"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace resource_images {

namespace {

std::uint8_t byte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

float decodeSRGB(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float encodeSRGB(float v) {
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float luma(glm::vec3 rgb) {
    return glm::dot(rgb, glm::vec3(0.299f, 0.587f, 0.114f));
}

// A colour look, applied in this order: white balance and exposure in linear light (the balance
// scaled so that it keeps grey's brightness), a soft roll-off of linear values above 0.8 so that
// nothing clips, then on encoded values: saturation about the pixel's luma, vibrance (extra
// saturation for colours that have little), an S-curve mix(x, smoothstep(0, 1, x), contrast)
// (negative contrast flattens), and last the output range from `black` to `white`.
struct Look {
    glm::vec3 balance{1.0f};
    float exposure = 1.0f;
    float saturation = 1.0f;
    float vibrance = 0.0f;
    float contrast = 0.0f;
    float black = 0.0f;
    float white = 1.0f;

    glm::vec3 apply(glm::vec3 rgb) const {
        glm::vec3 linear{decodeSRGB(rgb.r), decodeSRGB(rgb.g), decodeSRGB(rgb.b)};
        linear *= balance / luma(balance) * exposure;
        glm::vec3 encoded;
        for (int c = 0; c < 3; ++c) {
            constexpr float knee = 0.8f;
            float v = linear[c];
            if (v > knee) {
                v = knee + (1.0f - knee) * (1.0f - std::exp(-(v - knee) / (1.0f - knee)));
            }
            encoded[c] = encodeSRGB(v);
        }
        const float y = luma(encoded);
        const float chroma = std::max({encoded.r, encoded.g, encoded.b}) - std::min({encoded.r, encoded.g, encoded.b});
        encoded = y + (encoded - y) * saturation * (1.0f + vibrance * (1.0f - std::clamp(chroma, 0.0f, 1.0f)));
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(encoded[c], 0.0f, 1.0f);
            encoded[c] = black + (white - black) * (v + contrast * (smoothstep(0.0f, 1.0f, v) - v));
        }
        return glm::clamp(encoded, 0.0f, 1.0f);
    }
};

// What each look should read as: warm, a warmer white balance with a little more colour; soft,
// flatter contrast, lifted blacks, gentler colour; studio, neutral, brighter, crisper contrast;
// window, cool daylight, bright with lifted shadows; presenting, bright, punchy and vivid.
Look look(pallavorn::RetouchTone tone) {
    using pallavorn::RetouchTone;
    switch (tone) {
    case RetouchTone::warm:
        return {.balance = {1.09f, 1.0f, 0.84f}, .exposure = 1.02f, .saturation = 1.05f, .contrast = 0.06f};
    case RetouchTone::soft:
        return {.balance = {1.03f, 1.0f, 0.97f}, .exposure = 1.03f, .saturation = 0.88f, .contrast = -0.25f,
                .black = 0.05f, .white = 0.97f};
    case RetouchTone::studio:
        return {.exposure = 1.05f, .saturation = 1.03f, .vibrance = 0.05f, .contrast = 0.18f};
    case RetouchTone::window:
        return {.balance = {0.95f, 1.0f, 1.07f}, .exposure = 1.08f, .saturation = 0.96f, .contrast = 0.08f,
                .black = 0.03f};
    case RetouchTone::presenting:
        return {.balance = {1.03f, 1.0f, 0.96f}, .exposure = 1.09f, .saturation = 1.06f, .vibrance = 0.12f,
                .contrast = 0.2f};
    case RetouchTone::natural:
        break;
    }
    return {};
}

} // namespace

graphics::Image makeLookup() {
    graphics::Image image{256, 2, std::vector<std::uint8_t>(256 * 2 * 4)};
    for (int i = 0; i < 256; ++i) {
        const float v = i / 255.0f;
        const float sharpen = 1.0f - 0.7f * smoothstep(0.65f, 1.0f, v);
        std::uint8_t* detail = image.pixel(i, 0);
        detail[0] = detail[1] = detail[2] = byte(sharpen);
        detail[3] = 255;
        std::uint8_t* white = image.pixel(i, 1);
        white[0] = byte(1.0f - std::pow(1.0f - v, 1.6f));
        white[1] = byte(smoothstep(0.28f, 0.55f, v));
        white[2] = byte(1.0f - smoothstep(0.18f, 0.5f, v));
        white[3] = 255;
    }
    return image;
}

graphics::Image makeToneTable(pallavorn::RetouchTone tone) {
    constexpr int side = 32;
    const Look grade = look(tone);
    graphics::Image image{side * side, side, std::vector<std::uint8_t>(side * side * side * 4)};
    for (int b = 0; b < side; ++b) {
        for (int g = 0; g < side; ++g) {
            for (int r = 0; r < side; ++r) {
                const glm::vec3 output = grade.apply(glm::vec3(r, g, b) / float(side - 1));
                std::uint8_t* pixel = image.pixel(r + side * b, g);
                pixel[0] = byte(output.r);
                pixel[1] = byte(output.g);
                pixel[2] = byte(output.b);
                pixel[3] = 255;
            }
        }
    }
    return image;
}

} // namespace resource_images
