// The retouch renderer's compute kernels (OpenCL C 1.2).
//
// Textures arrive as two arguments each, their pixels and a TextureInfo record, in texture-index
// order; buffers and inline values follow in buffer-index order. Every kernel runs one work item
// per pixel of its output and returns early outside it (the grid is rounded up to whole groups).
// Pixel formats: BGRA8 and RGBA8 as uchar4, R8 as uchar, R32Float as float, RGBA32Float as float4.
// Colours are handled as RGB in 0..1, sRGB-encoded as the camera delivers them.

typedef struct { uint width; uint height; uint rowPitch; uint reserved; } TextureInfo;

// The per-frame parameter block (192 bytes).
typedef struct {
    uint frameWidth, frameHeight, cropWidth, cropHeight;
    uint roiX, roiY, roiWidth, roiHeight;
    float cropFromFrame0[4], cropFromFrame1[4]; // frame pixels to crop pixels (a, b, tx) (c, d, ty)
    float frameFromCrop0[4], frameFromCrop1[4];
    float mouthCenter[2];  // crop pixels
    float mouthRegionSize; // side of the mouth square in crop pixels
    float mouthOpen;
    float sharpenOffsets[8]; // four crop-space steps of one diagonal frame pixel
    float clearSkin, eyeBags, wrinkles, teeth, eyeWhite, eyeSharp, gain, maskBypass, mirrorCropSampleX;
    float padding[3];
} RetouchUniforms;

// One warp triangle: template coordinates (0..1) to crop pixels.
typedef struct { float2 src0, src1, src2, dst0, dst1, dst2; } TriangleRecord;

#define OUTSIDE(info) (get_global_id(0) >= (info).width || get_global_id(1) >= (info).height)
#define PIXEL_INDEX(info, x, y) ((size_t)(y) * (info).rowPitch + (size_t)(x))

// ---- Sampling helpers ------------------------------------------------------------------------

int2 clampToTexture(TextureInfo info, int x, int y) {
    return (int2)(clamp(x, 0, (int)info.width - 1), clamp(y, 0, (int)info.height - 1));
}

// BGRA8 pixel as RGBA in 0..1; coordinates are clamped to the edge.
float4 loadBGRA(global const uchar4* pixels, TextureInfo info, int x, int y) {
    int2 p = clampToTexture(info, x, y);
    return convert_float4(pixels[PIXEL_INDEX(info, p.x, p.y)]).zyxw * (1.0f / 255.0f);
}

// Rounds to the nearest byte (adding one half before the truncating conversion, which is much
// cheaper on CPU devices than a conversion with an explicit rounding mode).
void storeBGRA(global uchar4* pixels, TextureInfo info, int x, int y, float4 rgba) {
    pixels[PIXEL_INDEX(info, x, y)] = convert_uchar4_sat(clamp(rgba.zyxw, 0.0f, 1.0f) * 255.0f + 0.5f);
}

float4 loadRGBA8(global const uchar4* pixels, TextureInfo info, int x, int y) {
    int2 p = clampToTexture(info, x, y);
    return convert_float4(pixels[PIXEL_INDEX(info, p.x, p.y)]) * (1.0f / 255.0f);
}

float loadR32(global const float* pixels, TextureInfo info, int x, int y) {
    int2 p = clampToTexture(info, x, y);
    return pixels[PIXEL_INDEX(info, p.x, p.y)];
}

// Bilinear sampling at a continuous position in pixels (pixel centres at +0.5), clamped to the
// edge: the indices of the position's four neighbours and the blend between them.
typedef struct { size_t i00, i10, i01, i11; float fx, fy; } BilinearTap;

BilinearTap bilinearTap(TextureInfo info, float2 position) {
    float2 p = position - 0.5f;
    float2 base = floor(p);
    int x0 = (int)base.x, y0 = (int)base.y;
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    size_t xa = clamp(x0, 0, maxX), xb = clamp(x0 + 1, 0, maxX);
    size_t ya = clamp(y0, 0, maxY) * (size_t)info.rowPitch, yb = clamp(y0 + 1, 0, maxY) * (size_t)info.rowPitch;
    BilinearTap tap = {ya + xa, ya + xb, yb + xa, yb + xb, p.x - base.x, p.y - base.y};
    return tap;
}

#define BLEND(t, v00, v10, v01, v11) mix(mix(v00, v10, (t).fx), mix(v01, v11, (t).fx), (t).fy)

float4 sampleBGRA(global const uchar4* pixels, TextureInfo info, float2 position) {
    BilinearTap t = bilinearTap(info, position);
    float4 v = BLEND(t, convert_float4(pixels[t.i00]), convert_float4(pixels[t.i10]), convert_float4(pixels[t.i01]),
                     convert_float4(pixels[t.i11]));
    return v.zyxw * (1.0f / 255.0f);
}

float4 sampleRGBA8(global const uchar4* pixels, TextureInfo info, float2 position) {
    BilinearTap t = bilinearTap(info, position);
    return BLEND(t, convert_float4(pixels[t.i00]), convert_float4(pixels[t.i10]), convert_float4(pixels[t.i01]),
                 convert_float4(pixels[t.i11])) * (1.0f / 255.0f);
}

float sampleR8(global const uchar* pixels, TextureInfo info, float2 position) {
    BilinearTap t = bilinearTap(info, position);
    return BLEND(t, (float)pixels[t.i00], (float)pixels[t.i10], (float)pixels[t.i01], (float)pixels[t.i11]) *
           (1.0f / 255.0f);
}

float sampleR32(global const float* pixels, TextureInfo info, float2 position) {
    BilinearTap t = bilinearTap(info, position);
    return BLEND(t, pixels[t.i00], pixels[t.i10], pixels[t.i01], pixels[t.i11]);
}

float4 sampleRGBA32(global const float4* pixels, TextureInfo info, float2 position) {
    BilinearTap t = bilinearTap(info, position);
    return BLEND(t, pixels[t.i00], pixels[t.i10], pixels[t.i01], pixels[t.i11]);
}

float2 applyAffine(const float* row0, const float* row1, float2 p) {
    return (float2)(row0[0] * p.x + row0[1] * p.y + row0[2], row1[0] * p.x + row1[1] * p.y + row1[2]);
}

float2 textureSize(TextureInfo info) {
    return (float2)((float)info.width, (float)info.height);
}

float2 pixelCentre(void) {
    return (float2)((float)get_global_id(0) + 0.5f, (float)get_global_id(1) + 0.5f);
}

float luma(float3 rgb) {
    return dot(rgb, (float3)(0.299f, 0.587f, 0.114f));
}

// exp(-t) for t >= 0, as the square of 1 / (1 + t/2 + t^2/8): close where it matters and much
// cheaper than exp on CPU devices.
float gaussianWeight(float t) {
    float r = 1.0f / (1.0f + t * (0.5f + 0.125f * t));
    return r * r;
}

// ---- Copies and uploads ----------------------------------------------------------------------

kernel void copyFrameKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    int2 p = clampToTexture(srcInfo, x, y);
    dst[PIXEL_INDEX(dstInfo, x, y)] = src[PIXEL_INDEX(srcInfo, p.x, p.y)];
}

// Writes the source mirrored left to right.
kernel void copyMirrorKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    int2 p = clampToTexture(srcInfo, (int)srcInfo.width - 1 - x, y);
    dst[PIXEL_INDEX(dstInfo, x, y)] = src[PIXEL_INDEX(srcInfo, p.x, p.y)];
}

// A model field (four floats per cell, row-major) into an RGBA32Float texture of its size.
void uploadField(global float4* field, TextureInfo fieldInfo, global const float* values) {
    if (OUTSIDE(fieldInfo)) return;
    size_t x = get_global_id(0), y = get_global_id(1);
    field[PIXEL_INDEX(fieldInfo, x, y)] = vload4(y * fieldInfo.width + x, values);
}

kernel void uploadSkinFieldKernel(global float4* field, TextureInfo fieldInfo, global const float* values) {
    uploadField(field, fieldInfo, values);
}

kernel void uploadTeethFieldKernel(global float4* field, TextureInfo fieldInfo, global const float* values) {
    uploadField(field, fieldInfo, values);
}

// ---- Model inputs ----------------------------------------------------------------------------

// The face crop through the crop transform. Where the crop shrinks the face, each crop pixel
// averages four samples of the frame so that the crop is not aliased. With mirrorCropSampleX
// the crop is sampled mirrored left to right.
kernel void cropKernel(global const uchar4* frame, TextureInfo frameInfo, global uchar4* crop, TextureInfo cropInfo,
                       RetouchUniforms u) {
    if (OUTSIDE(cropInfo)) return;
    float2 p = pixelCentre();
    if (u.mirrorCropSampleX > 0.5f) p.x = (float)cropInfo.width - p.x;
    float framePixelsPerCropPixel =
        sqrt(fabs(u.frameFromCrop0[0] * u.frameFromCrop1[1] - u.frameFromCrop0[1] * u.frameFromCrop1[0]));
    float4 c;
    if (framePixelsPerCropPixel <= 1.0f) {
        c = sampleBGRA(frame, frameInfo, applyAffine(u.frameFromCrop0, u.frameFromCrop1, p));
    } else {
        c = 0.0f;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                float2 q = p + (float2)(i ? 0.25f : -0.25f, j ? 0.25f : -0.25f);
                c += 0.25f * sampleBGRA(frame, frameInfo, applyAffine(u.frameFromCrop0, u.frameFromCrop1, q));
            }
        }
    }
    storeBGRA(crop, cropInfo, get_global_id(0), get_global_id(1), c);
}

// The mouth crop: the square of mouthRegionSize crop pixels around the mouth centre, scaled to
// the mouth texture (each sample falls between four crop pixels and averages them).
kernel void mouthCropKernel(global const uchar4* crop, TextureInfo cropInfo, global uchar4* mouth, TextureInfo mouthInfo,
                            RetouchUniforms u) {
    if (OUTSIDE(mouthInfo)) return;
    float scale = u.mouthRegionSize / (float)mouthInfo.width;
    float2 origin = (float2)(u.mouthCenter[0], u.mouthCenter[1]) - 0.5f * u.mouthRegionSize;
    float4 c = sampleBGRA(crop, cropInfo, origin + pixelCentre() * scale);
    storeBGRA(mouth, mouthInfo, get_global_id(0), get_global_id(1), c);
}

// ---- Masks -----------------------------------------------------------------------------------

// The static face mask (crop space, any size) into the crop-sized mask.
kernel void facemaskStaticKernel(global const uchar* facemask, TextureInfo facemaskInfo, global float* mask,
                                 TextureInfo maskInfo) {
    if (OUTSIDE(maskInfo)) return;
    float2 scale = textureSize(facemaskInfo) / textureSize(maskInfo);
    mask[PIXEL_INDEX(maskInfo, get_global_id(0), get_global_id(1))] = sampleR8(facemask, facemaskInfo, pixelCentre() * scale);
}

// Barycentric weights of p in a triangle; a negative weight means outside.
float3 barycentric(float2 p, float2 a, float2 b, float2 c) {
    float2 v0 = b - a, v1 = c - a, v2 = p - a;
    float den = v0.x * v1.y - v1.x * v0.y;
    if (fabs(den) < 1e-8f) return (float3)(-1.0f);
    float w1 = (v2.x * v1.y - v1.x * v2.y) / den;
    float w2 = (v0.x * v2.y - v2.x * v0.y) / den;
    return (float3)(1.0f - w1 - w2, w1, w2);
}

// The eye mask: every crop pixel inside an eye triangle takes the eye opacity of the template
// point it corresponds to; pixels outside all triangles are 0.
kernel void skinMaskKernel(global const uchar* opacity, TextureInfo opacityInfo, global float* mask, TextureInfo maskInfo,
                           global const TriangleRecord* triangles, uint triangleCount) {
    if (OUTSIDE(maskInfo)) return;
    float2 p = pixelCentre();
    float value = 0.0f;
    for (uint i = 0; i < triangleCount; ++i) {
        TriangleRecord t = triangles[i];
        float3 w = barycentric(p, t.dst0, t.dst1, t.dst2);
        if (w.x >= -1e-4f && w.y >= -1e-4f && w.z >= -1e-4f) {
            float2 uv = w.x * t.src0 + w.y * t.src1 + w.z * t.src2;
            float2 texel = uv * textureSize(opacityInfo);
            value = max(value, sampleR8(opacity, opacityInfo, texel));
        }
    }
    mask[PIXEL_INDEX(maskInfo, get_global_id(0), get_global_id(1))] = value;
}

// 1 inside the polygon (even-odd rule), 0 outside.
kernel void polygonMaskKernel(global float* mask, TextureInfo maskInfo, global const float2* points, uint pointCount) {
    if (OUTSIDE(maskInfo)) return;
    float2 p = pixelCentre();
    bool inside = false;
    for (uint i = 0, j = pointCount - 1; i < pointCount; j = i++) {
        float2 a = points[i], b = points[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    mask[PIXEL_INDEX(maskInfo, get_global_id(0), get_global_id(1))] = inside ? 1.0f : 0.0f;
}

// Nine-tap Gaussian (sigma 2) of a mask along one axis.
float blurMask(global const float* src, TextureInfo srcInfo, int2 step) {
    const float weights[5] = {0.2042f, 0.1802f, 0.1238f, 0.0663f, 0.0276f};
    int x = get_global_id(0), y = get_global_id(1);
    float sum = weights[0] * loadR32(src, srcInfo, x, y);
    for (int i = 1; i < 5; ++i) {
        sum += weights[i] * (loadR32(src, srcInfo, x + i * step.x, y + i * step.y) +
                             loadR32(src, srcInfo, x - i * step.x, y - i * step.y));
    }
    return sum;
}

kernel void blurHorizontalKernel(global const float* src, TextureInfo srcInfo, global float* dst, TextureInfo dstInfo) {
    if (OUTSIDE(dstInfo)) return;
    dst[PIXEL_INDEX(dstInfo, get_global_id(0), get_global_id(1))] = blurMask(src, srcInfo, (int2)(1, 0));
}

kernel void blurVerticalKernel(global const float* src, TextureInfo srcInfo, global float* dst, TextureInfo dstInfo) {
    if (OUTSIDE(dstInfo)) return;
    dst[PIXEL_INDEX(dstInfo, get_global_id(0), get_global_id(1))] = blurMask(src, srcInfo, (int2)(0, 1));
}

// ---- Skin ------------------------------------------------------------------------------------

// Four cheek points of the crop, where the skin stage reads the face's own skin tone (the crop
// puts the eyes at fixed places, so the cheeks are there as well).
constant float2 skinReferencePoints[4] = {(float2)(82.0f, 322.0f), (float2)(238.0f, 322.0f), (float2)(98.0f, 372.0f),
                                          (float2)(222.0f, 372.0f)};

float3 chromaticity(float3 rgb) {
    return rgb / (rgb.x + rgb.y + rgb.z + 1e-3f);
}

// How much a colour looks like the reference skin: close in chromaticity and not much darker
// (hair, brows, lips, nostrils and background score low).
float skinLikelihood(float3 colour, float3 reference) {
    float2 d = chromaticity(colour).xy - chromaticity(reference).xy;
    float chroma = gaussianWeight(dot(d, d) * (1.0f / (2.0f * 0.03f * 0.03f)));
    float relativeLuma = luma(colour) / max(luma(reference), 0.02f);
    return chroma * smoothstep(0.3f, 0.55f, relativeLuma);
}

// Pixel (x, y) of a BGRA8 texture as RGB in 0..1, for coordinates already inside the texture.
float3 rgbAt(global const uchar4* pixels, TextureInfo info, int x, int y) {
    return convert_float3(pixels[PIXEL_INDEX(info, x, y)].zyx) * (1.0f / 255.0f);
}

// The neighbourhood of one crop pixel: its 3 x 3 tent blur, and the edge-aware low band, a
// bilateral filter over 5 x 5 samples spaced two pixels apart (radius 4) weighted by distance and
// by colour difference from the tent blur, so blemishes melt into the skin while feature edges
// stay put.
typedef struct { float3 smooth; float3 low; } SkinBands;


SkinBands skinBands(global const uchar4* src, TextureInfo info, int x, int y) {
    const float spatial = 1.0f / (2.0f * 2.8f * 2.8f);
    const float range = 1.0f / (2.0f * 3.0f * 0.075f * 0.075f);
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    int left = max(x - 1, 0), right = min(x + 1, maxX), up = max(y - 1, 0), down = min(y + 1, maxY);
    SkinBands bands;
    bands.smooth = (4.0f * rgbAt(src, info, x, y) +
                    2.0f * (rgbAt(src, info, left, y) + rgbAt(src, info, right, y) + rgbAt(src, info, x, up) +
                            rgbAt(src, info, x, down)) +
                    rgbAt(src, info, left, up) + rgbAt(src, info, right, up) + rgbAt(src, info, left, down) +
                    rgbAt(src, info, right, down)) * (1.0f / 16.0f);
    float3 sum = 0.0f;
    float weightSum = 0.0f;
    for (int dy = -4; dy <= 4; dy += 2) {
        int sy = clamp(y + dy, 0, maxY);
        for (int dx = -4; dx <= 4; dx += 2) {
            float3 s = rgbAt(src, info, clamp(x + dx, 0, maxX), sy);
            float3 d = s - bands.smooth;
            float w = gaussianWeight((float)(dx * dx + dy * dy) * spatial + dot(d, d) * range);
            sum += w * s;
            weightSum += w;
        }
    }
    bands.low = sum / weightSum;
    return bands;
}

float3 rgbClamped(global const uchar4* src, TextureInfo info, int x, int y) {
    int2 p = clampToTexture(info, x, y);
    return rgbAt(src, info, p.x, p.y);
}

// Mean luma of a ring of radius 12 around the pixel: the brightness a crease should have.
float ringLuma(global const uchar4* src, TextureInfo info, int x, int y) {
    const int2 ring[8] = {(int2)(12, 0), (int2)(-12, 0), (int2)(0, 12), (int2)(0, -12),
                          (int2)(8, 8),  (int2)(-8, 8),  (int2)(8, -8), (int2)(-8, -8)};
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += luma(rgbClamped(src, info, x + ring[i].x, y + ring[i].y));
    return sum * 0.125f;
}

// Skin composite in the crop: frequency separation under the face mask, driven by the skin field
// (one RGBA cell per 8 x 8 crop pixels; see the field contract). Channel 0 replaces the mid band
// (spots, redness, uneven texture: tent blur minus low band) by nothing, so the low band and
// the fine band (pores) remain; channel 1 lifts the under-eye shadow toward the skin below it;
// channel 2 lifts thin dark lines; channel 3 lifts broad creases toward their surroundings. A
// pixel whose amounts are all zero is copied unchanged.
kernel void skinWarpKernel(global const uchar4* original, TextureInfo originalInfo, global const float4* field,
                           TextureInfo fieldInfo, global const float* faceMask, TextureInfo maskInfo,
                           global uchar4* out, TextureInfo outInfo, RetouchUniforms u) {
    if (OUTSIDE(outInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    bool bypassMask = u.maskBypass > 0.5f;
    float mask = bypassMask ? 1.0f : clamp(loadR32(faceMask, maskInfo, x, y), 0.0f, 1.0f);
    float4 amount = clamp(sampleRGBA32(field, fieldInfo, pixelCentre() * 0.125f), 0.0f, 1.0f);
    amount = clamp(amount * u.gain, 0.0f, 1.0f) * mask;
    if (!any(amount > 0.0f)) {
        out[PIXEL_INDEX(outInfo, x, y)] = original[PIXEL_INDEX(originalInfo, x, y)];
        return;
    }

    uchar4 raw = original[PIXEL_INDEX(originalInfo, x, y)];
    float3 c = convert_float3(raw.zyx) * (1.0f / 255.0f);
    SkinBands bands = skinBands(original, originalInfo, x, y);
    float lowLuma = max(luma(bands.low), 0.02f);
    float3 lowTint = bands.low / lowLuma;
    float3 result = c - amount.x * (bands.smooth - bands.low);
    if (amount.z > 0.0f) {
        float lineDepth = max(lowLuma - luma(bands.smooth), 0.0f) + 0.5f * max(luma(bands.smooth) - luma(c), 0.0f);
        result += amount.z * lineDepth * lowTint;
    }
    if (amount.w > 0.0f) {
        result += amount.w * 0.9f * max(ringLuma(original, originalInfo, x, y) - lowLuma, 0.0f) * lowTint;
    }
    if (amount.y > 0.0f) {
        float3 below = (rgbClamped(original, originalInfo, x - 6, y + 20) + rgbClamped(original, originalInfo, x, y + 22) +
                        rgbClamped(original, originalInfo, x + 6, y + 20)) * (1.0f / 3.0f);
        float3 lift = below - bands.low;
        result += amount.y * 0.85f * smoothstep(0.0f, 0.03f, luma(lift)) * lift;
    }

    float skin = 1.0f;
    if (!bypassMask) {
        float3 reference = 0.0f;
        for (int i = 0; i < 4; ++i) {
            reference += rgbClamped(original, originalInfo, (int)skinReferencePoints[i].x, (int)skinReferencePoints[i].y);
        }
        skin = skinLikelihood(bands.smooth, reference * 0.25f);
    }
    storeBGRA(out, outInfo, x, y, (float4)(c + (result - c) * skin, (float)raw.w * (1.0f / 255.0f)));
}

// ---- Teeth and eyes --------------------------------------------------------------------------

// YCbCr (BT.601 on encoded values): yellow has negative Cb, red positive Cr.
float3 toYCbCr(float3 rgb) {
    float y = luma(rgb);
    return (float3)(y, (rgb.z - y) * 0.564f, (rgb.x - y) * 0.713f);
}

float3 fromYCbCr(float3 ycc) {
    float r = ycc.x + 1.402f * ycc.z;
    float b = ycc.x + 1.772f * ycc.y;
    float g = (ycc.x - 0.299f * r - 0.114f * b) / 0.587f;
    return (float3)(r, g, b);
}

// Whitening that stays white: yellow and red are pulled toward a faintly warm neutral and never
// past it (so nothing turns blue or green), while brightness rises along 1 - (1 - Y)^1.35 (so
// nothing turns grey).
float3 whiten(float3 rgb, float chromaAmount, float liftAmount) {
    float3 ycc = toYCbCr(rgb);
    ycc.y = mix(ycc.y, max(ycc.y, -0.012f), chromaAmount);
    ycc.z = mix(ycc.z, min(ycc.z, 0.008f), 0.6f * chromaAmount);
    ycc.x = mix(ycc.x, 1.0f - pow(1.0f - clamp(ycc.x, 0.0f, 1.0f), 1.35f), liftAmount);
    return fromYCbCr(ycc);
}

// Teeth composite: within the mouth square, the teeth field (teeth, yellow, lift; one cell per
// mouth-crop pixel) whitens the skin composite, bounded by the static mouth mask.
kernel void teethCompositeKernel(global const uchar4* original, TextureInfo originalInfo, global const uchar4* composite,
                                 TextureInfo compositeInfo, global const float4* field, TextureInfo fieldInfo,
                                 global uchar4* out, TextureInfo outInfo, global const uchar* mouthMask,
                                 TextureInfo mouthMaskInfo, RetouchUniforms u) {
    if (OUTSIDE(outInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    float scale = (float)fieldInfo.width / u.mouthRegionSize;
    float2 origin = (float2)(u.mouthCenter[0], u.mouthCenter[1]) - 0.5f * u.mouthRegionSize;
    float2 q = (pixelCentre() - origin) * scale; // mouth-crop pixels
    float amount = 0.0f;
    float4 f = 0.0f;
    if (q.x >= 0.0f && q.y >= 0.0f && q.x < (float)fieldInfo.width && q.y < (float)fieldInfo.height) {
        f = clamp(sampleRGBA32(field, fieldInfo, q), 0.0f, 1.0f);
        float2 maskScale = textureSize(mouthMaskInfo) / textureSize(fieldInfo);
        amount = clamp(u.teeth * u.gain, 0.0f, 1.0f) * f.x * sampleR8(mouthMask, mouthMaskInfo, q * maskScale);
    }
    if (amount <= 0.0f) {
        out[PIXEL_INDEX(outInfo, x, y)] = composite[PIXEL_INDEX(compositeInfo, x, y)];
        return;
    }
    float4 c = loadBGRA(composite, compositeInfo, x, y);
    storeBGRA(out, outInfo, x, y, (float4)(whiten(c.xyz, amount * f.y, amount * f.z), c.w));
}

// Eye effects: whitening of the eye whites and sharpening of iris and lashes inside the eye mask.
// The lookup image holds per-luma curves: row 0 the whitened brightness (R), the eye-white weight
// by brightness (G) and by saturation (B); row 1 the sharpening weight by brightness (R).
kernel void eyeEffectsKernel(global const uchar4* composite, TextureInfo compositeInfo, global const float* eyeMask,
                             TextureInfo eyeMaskInfo, global const uchar4* lookup, TextureInfo lookupInfo,
                             global uchar4* out, TextureInfo outInfo, RetouchUniforms u) {
    if (OUTSIDE(outInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    float inside = loadR32(eyeMask, eyeMaskInfo, x, y);
    // Lashes sit on the eye's outline: the sharpening reaches a few pixels beyond the mask.
    float near = inside;
    for (int i = 0; i < 4; ++i) {
        int2 d = (int2)(i < 2 ? (i == 0 ? 4 : -4) : 0, i >= 2 ? (i == 2 ? 4 : -4) : 0);
        near = max(near, loadR32(eyeMask, eyeMaskInfo, x + d.x, y + d.y));
    }
    float whiteAmount = clamp(u.eyeWhite * u.gain, 0.0f, 1.0f) * inside;
    float sharpAmount = clamp(u.eyeSharp * u.gain, 0.0f, 1.0f) * near;
    if (whiteAmount <= 0.0f && sharpAmount <= 0.0f) {
        out[PIXEL_INDEX(outInfo, x, y)] = composite[PIXEL_INDEX(compositeInfo, x, y)];
        return;
    }
    float4 pixel = loadBGRA(composite, compositeInfo, x, y);
    float3 c = pixel.xyz;
    float l = clamp(luma(c), 0.0f, 1.0f);
    int index = (int)(l * 255.0f + 0.5f);
    float4 whiteCurve = loadRGBA8(lookup, lookupInfo, index, 0);
    float maxChannel = max(c.x, max(c.y, c.z));
    float saturation = (maxChannel - min(c.x, min(c.y, c.z))) / max(maxChannel, 1e-3f);
    float saturationWeight = loadRGBA8(lookup, lookupInfo, (int)(saturation * 255.0f + 0.5f), 0).z;
    float3 result = c;
    if (whiteAmount > 0.0f) {
        float k = whiteAmount * whiteCurve.y * saturationWeight;
        result = whiten(c, 0.8f * k, 0.0f);
        float target = mix(l, whiteCurve.x, k);
        result *= target / max(luma(result), 1e-3f);
    }
    if (sharpAmount > 0.0f) {
        float2 p = pixelCentre();
        float3 around = 0.0f;
        for (int i = 0; i < 4; ++i) {
            float2 step = (float2)(u.sharpenOffsets[2 * i], u.sharpenOffsets[2 * i + 1]);
            around += sampleBGRA(composite, compositeInfo, p + step).xyz;
        }
        float3 detail = clamp(c - around * 0.25f, -0.12f, 0.12f);
        result += 1.5f * sharpAmount * loadRGBA8(lookup, lookupInfo, index, 1).x * detail;
    }
    storeBGRA(out, outInfo, x, y, (float4)(result, pixel.w));
}

// ---- Paste -----------------------------------------------------------------------------------

bool insideRoi(RetouchUniforms u, int x, int y) {
    return x >= (int)u.roiX && y >= (int)u.roiY && x < (int)(u.roiX + u.roiWidth) && y < (int)(u.roiY + u.roiHeight);
}

// What the retouch changed in the crop, at a frame point: the difference of the two crops
// sampled through the crop transform, faded out over the crop's outer 8 pixels so that no edge
// of the crop shows in the frame.
float3 cropChange(global const uchar4* original, TextureInfo originalInfo, global const uchar4* final,
                  TextureInfo finalInfo, float2 framePoint, RetouchUniforms u) {
    float2 q = applyAffine(u.cropFromFrame0, u.cropFromFrame1, framePoint);
    float edge = min(min(q.x, (float)originalInfo.width - q.x), min(q.y, (float)originalInfo.height - q.y));
    if (edge <= 0.0f) return 0.0f;
    float3 change = sampleBGRA(final, finalInfo, q).xyz - sampleBGRA(original, originalInfo, q).xyz;
    return change * smoothstep(0.0f, 8.0f, edge);
}

// Adds the crop's change to the frame in place.
kernel void pasteDeltaKernel(global uchar4* frame, TextureInfo frameInfo, global const uchar4* original,
                             TextureInfo originalInfo, global const uchar4* final, TextureInfo finalInfo,
                             RetouchUniforms u) {
    if (OUTSIDE(frameInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    if (!insideRoi(u, x, y)) return;
    float3 change = cropChange(original, originalInfo, final, finalInfo, pixelCentre(), u);
    if (all(change == 0.0f)) return;
    float4 c = loadBGRA(frame, frameInfo, x, y);
    storeBGRA(frame, frameInfo, x, y, (float4)(c.xyz + change, c.w));
}

// The paste, the mirror and the output copy in one pass: output pixel x shows input pixel
// width - 1 - x with the crop's change added.
kernel void pasteMirrorFusedKernel(global const uchar4* input, TextureInfo inputInfo, global const uchar4* original,
                                   TextureInfo originalInfo, global const uchar4* final, TextureInfo finalInfo,
                                   global uchar4* output, TextureInfo outputInfo, RetouchUniforms u) {
    if (OUTSIDE(outputInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    int2 source = clampToTexture(inputInfo, (int)inputInfo.width - 1 - x, y);
    uchar4 raw = input[PIXEL_INDEX(inputInfo, source.x, source.y)];
    if (insideRoi(u, source.x, source.y)) {
        float2 point = (float2)((float)source.x + 0.5f, (float)source.y + 0.5f);
        float3 change = cropChange(original, originalInfo, final, finalInfo, point, u);
        if (any(change != 0.0f)) {
            float4 c = convert_float4(raw).zyxw * (1.0f / 255.0f);
            storeBGRA(output, outputInfo, x, y, (float4)(c.xyz + change, c.w));
            return;
        }
    }
    output[PIXEL_INDEX(outputInfo, x, y)] = raw;
}

// ---- Diagnostics -----------------------------------------------------------------------------

// Left half: the crop before and after the retouch (top), the skin field scaled by fieldGain and
// the face mask (bottom); right half: the pasted frame.
kernel void debugMontageKernel(global const uchar4* original, TextureInfo originalInfo, global const uchar4* final,
                               TextureInfo finalInfo, global const float4* field, TextureInfo fieldInfo,
                               global const float* mask, TextureInfo maskInfo, global const uchar4* frame,
                               TextureInfo frameInfo, global uchar4* out, TextureInfo outInfo, float fieldGain) {
    if (OUTSIDE(outInfo)) return;
    float2 size = textureSize(outInfo);
    float2 p = pixelCentre();
    float4 colour;
    if (p.x >= 0.5f * size.x) {
        float2 t = (p - (float2)(0.5f * size.x, 0.0f)) / (float2)(0.5f * size.x, size.y);
        colour = sampleBGRA(frame, frameInfo, t * textureSize(frameInfo));
    } else {
        float2 tile = (float2)(0.25f * size.x, 0.5f * size.y);
        int column = p.x >= tile.x, row = p.y >= tile.y;
        float2 t = (p - (float2)((float)column * tile.x, (float)row * tile.y)) / tile;
        if (row == 0) {
            colour = column == 0 ? sampleBGRA(original, originalInfo, t * textureSize(originalInfo))
                                 : sampleBGRA(final, finalInfo, t * textureSize(finalInfo));
        } else if (column == 0) {
            float4 f = sampleRGBA32(field, fieldInfo, t * textureSize(fieldInfo));
            colour = (float4)(fabs(f.xyz) * fieldGain, 1.0f);
        } else {
            float m = sampleR32(mask, maskInfo, t * textureSize(maskInfo));
            colour = (float4)(m, m, m, 1.0f);
        }
    }
    storeBGRA(out, outInfo, get_global_id(0), get_global_id(1), colour);
}

// ---- Whole-frame finishing -------------------------------------------------------------------

// Contrast-adaptive sharpening: a negative-lobe cross filter whose weight follows the local
// headroom (3 x 3 minimum and maximum), so edges that are already strong do not ring.
kernel void qualityCasSharpenKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst,
                                    TextureInfo dstInfo, float sharpness) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    int left = max(x - 1, 0), right = min(x + 1, (int)srcInfo.width - 1);
    int up = max(y - 1, 0), down = min(y + 1, (int)srcInfo.height - 1);
    float4 a = convert_float4(src[PIXEL_INDEX(srcInfo, left, up)]), b = convert_float4(src[PIXEL_INDEX(srcInfo, x, up)]);
    float4 c = convert_float4(src[PIXEL_INDEX(srcInfo, right, up)]), d = convert_float4(src[PIXEL_INDEX(srcInfo, left, y)]);
    float4 e = convert_float4(src[PIXEL_INDEX(srcInfo, x, y)]), f = convert_float4(src[PIXEL_INDEX(srcInfo, right, y)]);
    float4 g = convert_float4(src[PIXEL_INDEX(srcInfo, left, down)]), h = convert_float4(src[PIXEL_INDEX(srcInfo, x, down)]);
    float4 i = convert_float4(src[PIXEL_INDEX(srcInfo, right, down)]);
    // Channel values stay in 0..255 here.
    float4 crossMin = min(min(min(d, e), min(f, b)), h), crossMax = max(max(max(d, e), max(f, b)), h);
    float4 lowest = crossMin + min(crossMin, min(min(a, c), min(g, i)));
    float4 highest = crossMax + max(crossMax, max(max(a, c), max(g, i)));
    float4 amplitude = sqrt(clamp(min(lowest, 510.0f - highest) / max(highest, 1e-3f), 0.0f, 1.0f));
    float4 w = amplitude * (-1.0f / mix(8.0f, 5.0f, sharpness));
    float4 result = ((b + d + f + h) * w + e) / (1.0f + 4.0f * w);
    result.w = e.w;
    dst[PIXEL_INDEX(dstInfo, x, y)] = convert_uchar4_sat(result + 0.5f);
}

// The tone look: a 3-D colour table of side n stored as n slices of n x n side by side (an
// n*n x n image); pixel (r + n b, g) holds the output for input (r, g, b) / (n - 1). Looked up
// trilinearly between the eight table entries around the colour.
kernel void toneGradeKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo,
                            global const uchar4* table, TextureInfo tableInfo) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    uchar4 raw = src[PIXEL_INDEX(srcInfo, x, y)];
    int n = (int)tableInfo.height;
    float3 g = convert_float3(raw.zyx) * ((float)(n - 1) / 255.0f);
    int3 cell = min(convert_int3(g), n - 2);
    float3 f = g - convert_float3(cell);
    int pitch = (int)tableInfo.rowPitch;
    int base = cell.y * pitch + cell.x + cell.z * n;
    float4 c000 = convert_float4(table[base]), c100 = convert_float4(table[base + 1]);
    float4 c010 = convert_float4(table[base + pitch]), c110 = convert_float4(table[base + pitch + 1]);
    float4 c001 = convert_float4(table[base + n]), c101 = convert_float4(table[base + n + 1]);
    float4 c011 = convert_float4(table[base + n + pitch]), c111 = convert_float4(table[base + n + pitch + 1]);
    float4 c = mix(mix(mix(c000, c100, f.x), mix(c010, c110, f.x), f.y),
                   mix(mix(c001, c101, f.x), mix(c011, c111, f.x), f.y), f.z);
    dst[PIXEL_INDEX(dstInfo, x, y)] = convert_uchar4_sat((float4)(c.z, c.y, c.x, (float)raw.w) + 0.5f);
}

typedef struct { uint gridWidth, gridHeight, outputWidth, outputHeight; } WarpParameters;

// Each output pixel shows the source at its own position plus the displacement of the offset
// grid (cell (c, r) centred on ((c + 0.5) W / gridWidth, (r + 0.5) H / gridHeight)),
// interpolated bilinearly between cell centres.
kernel void perspectiveWarpKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo,
                                  global const float2* offsets, WarpParameters w) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    float2 p = pixelCentre();
    float2 cell = p * (float2)((float)w.gridWidth / w.outputWidth, (float)w.gridHeight / w.outputHeight) - 0.5f;
    cell = clamp(cell, 0.0f, (float2)((float)w.gridWidth - 1.0f, (float)w.gridHeight - 1.0f));
    int2 c0 = convert_int2(floor(cell));
    int2 c1 = min(c0 + 1, (int2)((int)w.gridWidth - 1, (int)w.gridHeight - 1));
    float2 t = cell - floor(cell);
    float2 top = mix(offsets[c0.y * w.gridWidth + c0.x], offsets[c0.y * w.gridWidth + c1.x], t.x);
    float2 bottom = mix(offsets[c1.y * w.gridWidth + c0.x], offsets[c1.y * w.gridWidth + c1.x], t.x);
    storeBGRA(dst, dstInfo, x, y, sampleBGRA(src, srcInfo, p + mix(top, bottom, t.y)));
}
