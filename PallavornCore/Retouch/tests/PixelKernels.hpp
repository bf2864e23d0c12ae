#pragma once

// The kernels that now work on runs of sixteen pixels (and the eye mask), as they were when each work item handled
// one pixel (with the helpers they use): the reference their rewrites must match.
namespace retouch_test {

inline const char* const pixelKernelSource = R"CL(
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

float sampleR8(global const uchar* pixels, TextureInfo info, float2 position) {
    BilinearTap t = bilinearTap(info, position);
    return BLEND(t, (float)pixels[t.i00], (float)pixels[t.i10], (float)pixels[t.i01], (float)pixels[t.i11]) *
           (1.0f / 255.0f);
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
)CL";

} // namespace retouch_test
