#pragma once

// The kernels that now work on runs of sixteen pixels (and the eye mask), as they were when each
// work item handled one pixel, named with "PerPixel" appended: the reference their rewrites must
// match. Built together with the renderer's kernel source, whose helpers and types they use.
namespace retouch_test {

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

// The eye mask: every crop pixel inside an eye triangle takes the eye opacity of the template
// point it corresponds to; pixels outside all triangles are 0.
kernel void skinMaskKernelPerPixel(global const uchar* opacity, TextureInfo opacityInfo, global float* mask, TextureInfo maskInfo,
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
)CL";

} // namespace retouch_test
