/*
 * Holds the OpenCL C source, kept as a raw string, for the one-work-item-per-pixel versions of the
 * renderer's kernels: the reference their versions working on runs of sixteen pixels are compared
 * with. Each kernel returns early for work items outside its output, reads BGRA8 pixels (the .zyx
 * swizzle turns them into RGB order), and relies on the renderer's kernel source for helpers such
 * as the texture loads and stores, luma, and the skin constants. The kernels cover frame copy and
 * mirror, the face crop, the eye mask, the skin composite, the tone table, the perspective warp,
 * sharpening, and pasting the crop's change back into the frame.
 */
#pragma once

// The kernels that work on runs of sixteen pixels, written one pixel per work item, named with
// "PerPixel" appended (as are the helpers of their own): the reference their run versions must
// match. Built together with the renderer's kernel source, whose other helpers and types they use.
namespace retouch_test {

// In the tone kernel, a channel of 255 with a table of side n gives g = n - 1. The cell is clamped
// to n - 2 so that f = 1 picks the top entry without reading past the table. In the sharpener, w
// runs from -amplitude / 8 at sharpness 0 to -amplitude / 5 at 1, and dividing by 1 + 4w leaves
// flat areas unchanged. The crop averages four samples only when the square root of the affine's
// determinant exceeds one frame pixel per crop pixel. Valley diagonals use (reach x 7 + 5) / 10,
// so a reach of 5 steps 4 pixels along each axis.
inline const char* const pixelKernelSource = R"CL(
kernel void copyFrameKernelPerPixel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    int2 p = clampToTexture(srcInfo, x, y);
    dst[PIXEL_INDEX(dstInfo, x, y)] = src[PIXEL_INDEX(srcInfo, p.x, p.y)];
}

// Writes the source mirrored left to right.
kernel void copyMirrorKernelPerPixel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo) {
    if (OUTSIDE(dstInfo)) return;
    int x = get_global_id(0), y = get_global_id(1);
    int2 p = clampToTexture(srcInfo, (int)srcInfo.width - 1 - x, y);
    dst[PIXEL_INDEX(dstInfo, x, y)] = src[PIXEL_INDEX(srcInfo, p.x, p.y)];
}

// The face crop through the crop transform. Where the crop shrinks the face, each crop pixel
// averages four samples of the frame so that the crop is not aliased. With mirrorCropSampleX
// the crop is sampled mirrored left to right.
kernel void cropKernelPerPixel(global const uchar4* frame, TextureInfo frameInfo, global uchar4* crop, TextureInfo cropInfo,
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
float3 barycentricPerPixel(float2 p, float2 a, float2 b, float2 c) {
    float2 v0 = b - a, v1 = c - a, v2 = p - a;
    float den = v0.x * v1.y - v1.x * v0.y;
    if (fabs(den) < 1e-8f) return (float3)(-1.0f);
    float w1 = (v2.x * v1.y - v1.x * v2.y) / den;
    float w2 = (v0.x * v2.y - v2.x * v0.y) / den;
    return (float3)(1.0f - w1 - w2, w1, w2);
}

// The eye mask: every crop pixel inside an eye triangle takes the eye opacity of the template
// point it corresponds to; pixels outside all triangles are 0.
kernel void skinMaskKernelPerPixel(global const uchar* opacity, TextureInfo opacityInfo, global float* mask, TextureInfo maskInfo,
                           global const TriangleRecord* triangles, uint triangleCount) {
    if (OUTSIDE(maskInfo)) return;
    float2 p = pixelCentre();
    float value = 0.0f;
    for (uint i = 0; i < triangleCount; ++i) {
        TriangleRecord t = triangles[i];
        float3 w = barycentricPerPixel(p, t.dst0, t.dst1, t.dst2);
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
kernel void qualityCasSharpenKernelPerPixel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst,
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
kernel void toneGradeKernelPerPixel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo,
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

// Each output pixel shows the source at its own position plus the displacement of the offset
// grid (cell (c, r) centred on ((c + 0.5) W / gridWidth, (r + 0.5) H / gridHeight)),
// interpolated bilinearly between cell centres.
kernel void perspectiveWarpKernelPerPixel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo,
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

// Adds the crop's change to the frame in place.
kernel void pasteDeltaKernelPerPixel(global uchar4* frame, TextureInfo frameInfo, global const uchar4* original,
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

// exp(-t) for t >= 0, as the square of 1 / (1 + t/2 + t^2/8): close where it matters and much
// cheaper than exp on CPU devices.
float gaussianWeightPerPixel(float t) {
    float r = 1.0f / (1.0f + t * (0.5f + 0.125f * t));
    return r * r;
}

// How much a colour looks like the reference skin: close in chromaticity and not much darker
// (hair, brows, lips, nostrils and background score low).
float skinLikelihoodPerPixel(float3 colour, float3 reference) {
    float2 d = chromaticity(colour).xy - chromaticity(reference).xy;
    float chroma = gaussianWeightPerPixel(dot(d, d) * (1.0f / (2.0f * SKIN_CHROMA_SIGMA * SKIN_CHROMA_SIGMA)));
    float relativeLuma = luma(colour) / max(luma(reference), 0.02f);
    return smoothstep(0.0f, 0.6f, chroma * smoothstep(0.35f, 0.55f, relativeLuma));
}

// Pixel (x, y) of a BGRA8 texture as RGB in 0..1, for coordinates already inside the texture.
float3 rgbAtPerPixel(global const uchar4* pixels, TextureInfo info, int x, int y) {
    return convert_float3(pixels[PIXEL_INDEX(info, x, y)].zyx) * (1.0f / 255.0f);
}

// The neighbourhood of one crop pixel: its 3 x 3 tent blur; the edge-aware low band, a bilateral
// filter of the tent blur and the 16 blocks of 2 x 2 pixels whose centres lie 1.5 and 3.5 pixels
// away in each direction; the spread of the blocks' luma about their plane; the luma step across the
// pixel.
typedef struct { float3 smooth; float3 low; float texture, edge; } SkinBandsPerPixel;

float3 blockAtPerPixel(global const uchar4* src, TextureInfo info, int x, int y) {
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    int x0 = clamp(x, 0, maxX), x1 = clamp(x + 1, 0, maxX), y0 = clamp(y, 0, maxY), y1 = clamp(y + 1, 0, maxY);
    return 0.25f * (rgbAtPerPixel(src, info, x0, y0) + rgbAtPerPixel(src, info, x1, y0) + rgbAtPerPixel(src, info, x0, y1) +
                    rgbAtPerPixel(src, info, x1, y1));
}

SkinBandsPerPixel skinBandsPerPixel(global const uchar4* src, TextureInfo info, int x, int y) {
    const float spatial = 1.0f / (2.0f * 2.8f * 2.8f);
    const float range = 1.0f / (2.0f * 3.0f * 0.075f * 0.075f);
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    int left = max(x - 1, 0), right = min(x + 1, maxX), up = max(y - 1, 0), down = min(y + 1, maxY);
    SkinBandsPerPixel bands;
    bands.edge = fabs(luma(rgbAtPerPixel(src, info, right, y)) - luma(rgbAtPerPixel(src, info, left, y))) +
                 fabs(luma(rgbAtPerPixel(src, info, x, down)) - luma(rgbAtPerPixel(src, info, x, up)));
    bands.smooth = (4.0f * rgbAtPerPixel(src, info, x, y) +
                    2.0f * (rgbAtPerPixel(src, info, left, y) + rgbAtPerPixel(src, info, right, y) + rgbAtPerPixel(src, info, x, up) +
                            rgbAtPerPixel(src, info, x, down)) +
                    rgbAtPerPixel(src, info, left, up) + rgbAtPerPixel(src, info, right, up) + rgbAtPerPixel(src, info, left, down) +
                    rgbAtPerPixel(src, info, right, down)) * (1.0f / 16.0f);
    float3 sum = bands.smooth;
    float weightSum = 1.0f, lumaSum = 0.0f, lumaSquares = 0.0f, lumaAlongX = 0.0f, lumaAlongY = 0.0f;
    for (int j = 0; j < SKIN_BLOCKS; ++j) {
        for (int i = 0; i < SKIN_BLOCKS; ++i) {
            float3 s = blockAtPerPixel(src, info, x + blockStarts[i], y + blockStarts[j]);
            float3 d = s - bands.smooth;
            float distance2 = blockCentres[i] * blockCentres[i] + blockCentres[j] * blockCentres[j];
            float w = gaussianWeightPerPixel(distance2 * spatial + dot(d, d) * range);
            sum += w * s;
            weightSum += w;
            lumaSum += luma(s);
            lumaSquares += luma(s) * luma(s);
            lumaAlongX += blockCentres[i] * luma(s);
            lumaAlongY += blockCentres[j] * luma(s);
        }
    }
    bands.low = sum / weightSum;
    bands.texture = BLOCK_LUMA_SPREAD(lumaSum, lumaSquares, lumaAlongX, lumaAlongY);
    return bands;
}

float3 rgbClampedPerPixel(global const uchar4* src, TextureInfo info, int x, int y) {
    int2 p = clampToTexture(info, x, y);
    return rgbAtPerPixel(src, info, p.x, p.y);
}

// The dark line through the pixel at one reach: its depth below both neighbours `reach` pixels
// away on either side, in the deepest direction, and the mean colour of those two neighbours.
typedef struct { float depth; float3 side; } ValleyPerPixel;

ValleyPerPixel valleyAtPerPixel(global const uchar4* src, TextureInfo info, int x, int y, float3 centre, int reach) {
    int diagonal = (reach * 7 + 5) / 10;
    int2 steps[4] = {(int2)(reach, 0), (int2)(0, reach), (int2)(diagonal, diagonal), (int2)(diagonal, -diagonal)};
    ValleyPerPixel deepest = {0.0f, centre};
    for (int i = 0; i < 4; ++i) {
        float3 one = rgbClampedPerPixel(src, info, x + steps[i].x, y + steps[i].y);
        float3 other = rgbClampedPerPixel(src, info, x - steps[i].x, y - steps[i].y);
        float depth = min(luma(one), luma(other)) - luma(centre);
        if (depth > deepest.depth) {
            deepest.depth = depth;
            deepest.side = 0.5f * (one + other);
        }
    }
    return deepest;
}

ValleyPerPixel deeperValleyPerPixel(ValleyPerPixel a, ValleyPerPixel b) {
    return b.depth > a.depth ? b : a;
}

float shadedSkinLikelihoodPerPixel(float3 colour, float3 reference) {
    return smoothstep(0.0f, 0.04f, min(colour.x - colour.y, colour.y - colour.z)) *
           smoothstep(0.2f, 0.4f, luma(colour) / max(luma(reference), 0.02f));
}

// How near the pixel lies to an eye: the most of the weighted eye mask around it.
float eyeNearnessPerPixel(global const float* eyeMask, TextureInfo info, int x, int y) {
    float nearest = 0.0f;
    for (int i = 0; i < EYE_REACH_POINTS; ++i) {
        float eye = min(10.0f * loadR32(eyeMask, info, x + eyeReach[i].x, y + eyeReach[i].y), 1.0f);
        nearest = max(nearest, eyeReachWeights[i] * eye);
    }
    return nearest;
}

// Skin composite in the crop, one pixel per work item (see skinWarpKernel).
kernel void skinWarpKernelPerPixel(global const uchar4* original, TextureInfo originalInfo, global const float4* field,
                           TextureInfo fieldInfo, global const float* faceMask, TextureInfo maskInfo,
                           global const float* eyeMask, TextureInfo eyeMaskInfo, global uchar4* out, TextureInfo outInfo,
                           RetouchUniforms u) {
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
    SkinBandsPerPixel bands = skinBandsPerPixel(original, originalInfo, x, y);
    FaceSkin face = faceSkin(original, originalInfo);
    float fineCut = SKIN_FINE_CUT;
    if (!bypassMask) {
        float grainLimit = SKIN_GRAIN_LIMIT * face.texture;
        fineCut *= 1.0f - smoothstep(grainLimit, 2.0f * grainLimit, fabs(luma(c) - luma(bands.smooth)));
    }
    float3 result = c - amount.x * (bands.smooth - bands.low + fineCut * (c - bands.smooth));
    float skin = 1.0f, smoothSurface = 1.0f;
    float3 reference = mix(face.tones[0], face.tones[1], smoothstep(CROP_LEFT_EYE_X, CROP_RIGHT_EYE_X, (float)x + 0.5f));
    if (!bypassMask) {
        float texture = bands.texture / face.texture;
        smoothSurface = 1.0f - smoothstep(HAIR_TEXTURE, 2.0f * HAIR_TEXTURE, texture);
        float beard = smoothstep(BEARD_TEXTURE, BEARD_TEXTURE + 1.0f, texture) *
                      (1.0f - smoothstep(BEARD_SHADE - 0.15f, BEARD_SHADE, luma(bands.low) / max(luma(reference), 0.02f)));
        skin = skinLikelihoodPerPixel(bands.smooth, reference) * (1.0f - smoothstep(SKIN_EDGE, 2.0f * SKIN_EDGE, bands.edge)) *
               smoothSurface * (1.0f - beard);
    }
    float awayFromEyes = bypassMask ? 1.0f : 1.0f - eyeNearnessPerPixel(eyeMask, eyeMaskInfo, x, y);
    result = c + (result - c) * skin * awayFromEyes;
    if (amount.z > 0.0f || amount.w > 0.0f) {
        ValleyPerPixel wide = valleyAtPerPixel(original, originalInfo, x, y, c, 9);
        ValleyPerPixel thin = deeperValleyPerPixel(
            deeperValleyPerPixel(valleyAtPerPixel(original, originalInfo, x, y, c, 3),
                                 valleyAtPerPixel(original, originalInfo, x, y, c, 5)),
            wide);
        ValleyPerPixel broad = deeperValleyPerPixel(valleyAtPerPixel(original, originalInfo, x, y, c, FOLD_REACH), wide);
        bool fold = amount.w * broad.depth > amount.z * thin.depth;
        ValleyPerPixel line = fold ? broad : thin;
        float deepest = fold ? FOLD_DEEPEST : LINE_DEEPEST;
        float fill = LINE_FILL * (fold ? amount.w : amount.z) * (1.0f - smoothstep(0.5f * deepest, deepest, line.depth));
        if (!bypassMask) {
            float3 hue = c / (c.x + c.y + c.z + 1e-3f);
            float3 referenceHue = reference / (reference.x + reference.y + reference.z + 1e-3f);
            float yellower = (hue.y - hue.z) - (referenceHue.y - referenceHue.z);
            fill *= shadedSkinLikelihoodPerPixel(bands.smooth, reference) * smoothSurface * awayFromEyes *
                    (1.0f - smoothstep(HAIR_YELLOW, 2.0f * HAIR_YELLOW, yellower));
        }
        result += fill * (line.side - c);
    }
    if (amount.y > 0.0f) {
        float3 cheek = face.upperCheeks[(float)x < 0.5f * (float)originalInfo.width ? 0 : 1];
        float lowLuma = luma(bands.low);
        float gap = luma(cheek) - lowLuma;
        float liftWeight = amount.y * UNDER_EYE_LIFT * smoothstep(UNDER_EYE_MIN_GAP, 2.0f * UNDER_EYE_MIN_GAP, gap);
        if (!bypassMask) liftWeight *= shadedSkinLikelihoodPerPixel(bands.smooth, cheek) * awayFromEyes;
        result += liftWeight * (cheek - bands.low);
    }
    storeBGRA(out, outInfo, x, y, (float4)(result, (float)raw.w * (1.0f / 255.0f)));
}
)CL";

} // namespace retouch_test
