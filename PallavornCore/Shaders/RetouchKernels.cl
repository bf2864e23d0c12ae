// The retouch renderer's compute kernels (OpenCL C 1.2).
//
// Textures arrive as two arguments each, their pixels and a TextureInfo record, in texture-index
// order; buffers and inline values follow in buffer-index order. Every kernel runs one work item
// per pixel of its output, or per run of sixteen pixels of a row for the whole-frame kernels (see
// "Runs of sixteen pixels"), and returns early outside it (the grid is rounded up to whole groups).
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

// ---- Runs of sixteen pixels ------------------------------------------------------------------
// The whole-frame kernels handle sixteen neighbouring pixels of one row per work item, each
// colour channel as one float16, so that CPU devices run them on their widest vector units. A
// BGRA8 pixel is then read as one little-endian uint: blue in the low byte, alpha in the high.
// The helpers are always inlined and their branches depend only on where the run lies.

#if !defined(__ENDIAN_LITTLE__)
#error "The run kernels read BGRA pixels as little-endian words."
#endif

#define RUN_LENGTH 16
#define RUN_INLINE inline __attribute__((always_inline))

constant int16 runLanes = (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

// The first pixel of the work item's run, or -1 when the run lies outside the texture.
RUN_INLINE int runStart(TextureInfo info) {
    int x = (int)get_global_id(0) * RUN_LENGTH;
    return (x >= (int)info.width || get_global_id(1) >= info.height) ? -1 : x;
}

RUN_INLINE global const uint* rowOf(global const uchar4* pixels, TextureInfo info, int y) {
    return (global const uint*)pixels + (size_t)y * info.rowPitch;
}

RUN_INLINE uint16 gather16(global const uint* words, int16 index) {
    return (uint16)(words[index.s0], words[index.s1], words[index.s2], words[index.s3], words[index.s4],
                    words[index.s5], words[index.s6], words[index.s7], words[index.s8], words[index.s9],
                    words[index.sa], words[index.sb], words[index.sc], words[index.sd], words[index.se],
                    words[index.sf]);
}

RUN_INLINE float16 gatherFloat16(global const float* values, int16 index) {
    return as_float16(gather16((global const uint*)values, index));
}

// Pixels x .. x + 15 of a row of `width` pixels, each coordinate clamped to the row.
RUN_INLINE uint16 loadRun(global const uint* row, int x, int width) {
    if (x >= 0 && x + RUN_LENGTH <= width) return vload16(0, row + x);
    return gather16(row, clamp(x + runLanes, 0, width - 1));
}

// Stores the pixels of the run that lie inside the row.
RUN_INLINE void storeRun(global uchar4* pixels, TextureInfo info, int x, int y, uint16 run) {
    global uint* row = (global uint*)pixels + (size_t)y * info.rowPitch;
    if (x + RUN_LENGTH <= (int)info.width) {
        vstore16(run, 0, row + x);
        return;
    }
    uint lanes[RUN_LENGTH];
    vstore16(run, 0, lanes);
    for (int i = 0; x + i < (int)info.width; ++i) row[x + i] = lanes[i];
}

// One channel of a run (0 blue, 8 green, 16 red, 24 alpha) as values 0..255.
RUN_INLINE float16 runChannel(uint16 run, uint shift) {
    return convert_float16((run >> shift) & 0xffu);
}

// Channel values rounded to the nearest byte and saturated as convert_uchar_sat does: held within
// 0..255 first, so that the plain truncating conversion serves (on CPU devices much cheaper than
// the saturating one).
RUN_INLINE uint16 roundedBytes(float16 values) {
    return as_uint16(convert_int16(clamp(values + 0.5f, 0.0f, 255.0f)));
}

// Channel values 0..255, rounded to the nearest byte as storeBGRA does, into BGRA words.
RUN_INLINE uint16 packRun(float16 blue, float16 green, float16 red, float16 alpha) {
    return roundedBytes(blue) | roundedBytes(green) << 8 | roundedBytes(red) << 16 | roundedBytes(alpha) << 24;
}

// Channel values 0..1 as storeBGRA writes them: clamped, then rounded to the nearest byte.
RUN_INLINE uint16 packUnitRun(float16 blue, float16 green, float16 red, float16 alpha) {
    return packRun(clamp(blue, 0.0f, 1.0f) * 255.0f, clamp(green, 0.0f, 1.0f) * 255.0f,
                   clamp(red, 0.0f, 1.0f) * 255.0f, clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

// Bilinear samples of a BGRA8 texture at sixteen positions (pixel centres at +0.5), clamped to
// the edge, as sampleBGRA reads them; the channel values stay 0..255.
typedef struct { float16 blue, green, red, alpha; } RunColour;

RUN_INLINE float16 blendChannel(uint16 v00, uint16 v10, uint16 v01, uint16 v11, uint shift, float16 fx, float16 fy) {
    return mix(mix(runChannel(v00, shift), runChannel(v10, shift), fx),
               mix(runChannel(v01, shift), runChannel(v11, shift), fx), fy);
}

// The whole parts of bilinear sample positions (pixel centres at +0.5) and the blends beyond
// them, with each position first held within one pixel of the texture, where its clamped
// neighbours are those of the unheld position. The positions are then at least -1, so the whole
// part is found by truncation (on CPU devices much cheaper than floor).
typedef struct { int16 whole; float16 blend; } SampleAxis;

RUN_INLINE SampleAxis sampleAxis(float16 position, int last) {
    float16 p = clamp(position - 0.5f, -1.0f, (float)last + 1.0f);
    SampleAxis axis;
    axis.whole = convert_int16(p + 1.0f) - 1;
    axis.blend = p - convert_float16(axis.whole);
    return axis;
}

RUN_INLINE RunColour sampleRun(global const uchar4* pixels, TextureInfo info, float16 x, float16 y) {
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    SampleAxis u = sampleAxis(x, maxX), v = sampleAxis(y, maxY);
    int16 xa = clamp(u.whole, 0, maxX), xb = min(u.whole + 1, maxX);
    int16 ya = clamp(v.whole, 0, maxY) * (int)info.rowPitch, yb = min(v.whole + 1, maxY) * (int)info.rowPitch;
    global const uint* words = (global const uint*)pixels;
    uint16 v00 = gather16(words, ya + xa), v10 = gather16(words, ya + xb);
    uint16 v01 = gather16(words, yb + xa), v11 = gather16(words, yb + xb);
    RunColour c = {blendChannel(v00, v10, v01, v11, 0, u.blend, v.blend),
                   blendChannel(v00, v10, v01, v11, 8, u.blend, v.blend),
                   blendChannel(v00, v10, v01, v11, 16, u.blend, v.blend),
                   blendChannel(v00, v10, v01, v11, 24, u.blend, v.blend)};
    return c;
}

// Samples stored as storeBGRA(sampleBGRA(...)) would store them: the same arithmetic, so the
// run kernels write the bytes a pixel kernel would.
RUN_INLINE uint16 packSampleRun(RunColour c) {
    return packUnitRun(c.blue * (1.0f / 255.0f), c.green * (1.0f / 255.0f), c.red * (1.0f / 255.0f),
                       c.alpha * (1.0f / 255.0f));
}

// ---- Uploads ---------------------------------------------------------------------------------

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
// the crop is sampled mirrored left to right. Runs of sixteen crop pixels.
kernel void cropKernel(global const uchar4* frame, TextureInfo frameInfo, global uchar4* crop, TextureInfo cropInfo,
                       RetouchUniforms u) {
    int x = runStart(cropInfo);
    if (x < 0) return;
    float16 px = convert_float16(x + runLanes) + 0.5f;
    float py = (float)get_global_id(1) + 0.5f;
    if (u.mirrorCropSampleX > 0.5f) px = (float)cropInfo.width - px;
    float framePixelsPerCropPixel =
        sqrt(fabs(u.frameFromCrop0[0] * u.frameFromCrop1[1] - u.frameFromCrop0[1] * u.frameFromCrop1[0]));
    uint16 pixels;
    if (framePixelsPerCropPixel <= 1.0f) {
        pixels = packSampleRun(sampleRun(frame, frameInfo,
                                         u.frameFromCrop0[0] * px + u.frameFromCrop0[1] * py + u.frameFromCrop0[2],
                                         u.frameFromCrop1[0] * px + u.frameFromCrop1[1] * py + u.frameFromCrop1[2]));
    } else {
        // The mean of the four samples in 0..1, summed as the pixel kernel summed them.
        float16 blue = 0.0f, green = 0.0f, red = 0.0f, alpha = 0.0f;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                float16 qx = px + (i ? 0.25f : -0.25f);
                float qy = py + (j ? 0.25f : -0.25f);
                RunColour c = sampleRun(frame, frameInfo,
                                        u.frameFromCrop0[0] * qx + u.frameFromCrop0[1] * qy + u.frameFromCrop0[2],
                                        u.frameFromCrop1[0] * qx + u.frameFromCrop1[1] * qy + u.frameFromCrop1[2]);
                blue += 0.25f * (c.blue * (1.0f / 255.0f));
                green += 0.25f * (c.green * (1.0f / 255.0f));
                red += 0.25f * (c.red * (1.0f / 255.0f));
                alpha += 0.25f * (c.alpha * (1.0f / 255.0f));
            }
        }
        pixels = packUnitRun(blue, green, red, alpha);
    }
    storeRun(crop, cropInfo, x, get_global_id(1), pixels);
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

RUN_INLINE float16 gatherByte16(global const uchar* bytes, int16 index) {
    return convert_float16((uchar16)(bytes[index.s0], bytes[index.s1], bytes[index.s2], bytes[index.s3], bytes[index.s4],
                                     bytes[index.s5], bytes[index.s6], bytes[index.s7], bytes[index.s8], bytes[index.s9],
                                     bytes[index.sa], bytes[index.sb], bytes[index.sc], bytes[index.sd], bytes[index.se],
                                     bytes[index.sf]));
}

// Bilinear samples of an R8 texture at sixteen positions (pixel centres at +0.5), clamped to the
// edge, as sampleR8 reads them.
RUN_INLINE float16 sampleR8Run(global const uchar* pixels, TextureInfo info, float16 x, float16 y) {
    float16 px = x - 0.5f, py = y - 0.5f;
    float16 baseX = floor(px), baseY = floor(py);
    int16 x0 = convert_int16(baseX), y0 = convert_int16(baseY);
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    int16 xa = clamp(x0, 0, maxX), xb = clamp(x0 + 1, 0, maxX);
    int16 ya = clamp(y0, 0, maxY) * (int)info.rowPitch, yb = clamp(y0 + 1, 0, maxY) * (int)info.rowPitch;
    float16 fx = px - baseX, fy = py - baseY;
    float16 v00 = gatherByte16(pixels, ya + xa), v10 = gatherByte16(pixels, ya + xb);
    float16 v01 = gatherByte16(pixels, yb + xa), v11 = gatherByte16(pixels, yb + xb);
    return mix(mix(v00, v10, fx), mix(v01, v11, fx), fy) * (1.0f / 255.0f);
}

// A mask through template triangles (the face mask, the eye mask): every crop pixel inside a
// triangle takes the opacity of the template point it corresponds to; pixels outside all
// triangles are 0. Runs of sixteen crop pixels; a triangle is looked at only where its box meets
// the run. The triangles come ordered by the top of their boxes.
kernel void skinMaskKernel(global const uchar* opacity, TextureInfo opacityInfo, global float* mask, TextureInfo maskInfo,
                           global const TriangleRecord* triangles, uint triangleCount) {
    int x = runStart(maskInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    float16 px = convert_float16(x + runLanes) + 0.5f;
    float py = (float)y + 0.5f;
    float2 opacitySize = textureSize(opacityInfo);
    float16 value = 0.0f;
    for (uint i = 0; i < triangleCount; ++i) {
        TriangleRecord t = triangles[i];
        // Only pixels within a pixel of the triangle's box can pass the (slightly tolerant) test.
        float2 low = min(min(t.dst0, t.dst1), t.dst2) - 1.0f, high = max(max(t.dst0, t.dst1), t.dst2) + 1.0f;
        // The triangles come ordered by their tops: none after this one reaches the row.
        if (py < low.y) break;
        if (py > high.y || (float)x + 15.5f < low.x || (float)x + 0.5f > high.x) continue;
        float2 v0 = t.dst1 - t.dst0, v1 = t.dst2 - t.dst0;
        float den = v0.x * v1.y - v1.x * v0.y;
        if (fabs(den) < 1e-8f) continue;
        float16 v2x = px - t.dst0.x;
        float v2y = py - t.dst0.y;
        float16 w1 = (v2x * v1.y - v1.x * v2y) / den;
        float16 w2 = (v0.x * v2y - v2x * v0.y) / den;
        float16 w0 = 1.0f - w1 - w2;
        int16 inside = w0 >= -1e-4f & w1 >= -1e-4f & w2 >= -1e-4f;
        if (!any(inside)) continue;
        float16 u = (w0 * t.src0.x + w1 * t.src1.x + w2 * t.src2.x) * opacitySize.x;
        float16 v = (w0 * t.src0.y + w1 * t.src1.y + w2 * t.src2.y) * opacitySize.y;
        value = select(value, max(value, sampleR8Run(opacity, opacityInfo, u, v)), inside);
    }
    global float* row = mask + (size_t)y * maskInfo.rowPitch;
    if (x + RUN_LENGTH <= (int)maskInfo.width) {
        vstore16(value, 0, row + x);
        return;
    }
    float lanes[RUN_LENGTH];
    vstore16(value, 0, lanes);
    for (int i = 0; x + i < (int)maskInfo.width; ++i) row[x + i] = lanes[i];
}

// ---- Skin ------------------------------------------------------------------------------------

// How much of the fine band (pores, grain: the pixel minus its tent blur) clear skin takes away
// at full amount, besides all of the mid band; what is left keeps the skin from looking plastic.
#define SKIN_FINE_CUT 1.25f
// How far a colour's chromaticity may stray from the reference skin's and still count as skin.
#define SKIN_CHROMA_SIGMA 0.08f
// The share of the gap to the upper cheek that a full under-eye amount lifts.
#define UNDER_EYE_LIFT 1.0f
// Gaps to the upper cheek below this are the skin's own texture, not a shadow.
#define UNDER_EYE_MIN_GAP 0.008f
// The share of a line's depth that a full line or fold amount fills.
#define LINE_FILL 1.0f
// Lines deeper than this are not wrinkles (glasses' rims, lashes, the gap between the lips).
#define LINE_DEEPEST 0.25f
// Hair of the skin's warmth is at least this much yellower than the skin (see yellowExcess).
#define HAIR_YELLOW 0.05f
// Folds are broad, deep shadows; only the gap between the lips and the nostrils are deeper.
#define FOLD_DEEPEST 0.3f
// How far beside a fold the skin it is filled up to lies (crop pixels): closer in, the skin is
// still part of the fold's shadow.
#define FOLD_REACH 12

// Fine detail up to this many times the face's own skin texture is grain and pores; stronger
// detail is a lash, a hair, a glasses' rim or a brow's edge, which clear skin keeps.
#define SKIN_GRAIN_LIMIT 6.0f
// A neighbourhood this many times as textured as the face's own skin is hair (a fringe, a beard),
// whose strands no line filling may smear: skin, pores and all, is far smoother, however sharp or
// grainy the camera.
#define HAIR_TEXTURE 3.0f
// Hair of the skin's own colour, a beard or stubble, is fainter: a neighbourhood from this many
// times as textured as the face's skin and darker than its cheek (relative luma below
// BEARD_SHADE). Rough skin is as textured but as light, skin in shade as dark but smooth.
#define BEARD_TEXTURE 1.4f
#define BEARD_SHADE 0.9f
// The least skin texture counted (luma), so that a very smooth face does not make all else hair.
#define LEAST_SKIN_TEXTURE 0.006f
// A luma step across a pixel from this on is an edge that clear skin keeps: a glasses' rim, a lid,
// a nostril's rim; grain, pores and most spots are fainter.
#define SKIN_EDGE 0.1f
// Where the skin stage reads the face's own skin tone: three points on the cheek below each eye
// (the crop puts the eyes at fixed places, so the cheeks are there as well), clear of the eye
// bags, the nose's side and a moustache; the forehead is not read, a fringe or a hat often covers
// it. Each side's tone is the median of its three, so that a mole, a highlight or a glasses' rim
// over one does not count. Light from one side leaves the other cheek in shade, deeper and warmer:
// each side of the face is judged against its own cheek's tone.
#define SKIN_TONE_POINTS 3
constant float2 skinTonePoints[2][SKIN_TONE_POINTS] = {
    {(float2)(72.0f, 310.0f), (float2)(86.0f, 326.0f), (float2)(100.0f, 316.0f)},
    {(float2)(248.0f, 310.0f), (float2)(234.0f, 326.0f), (float2)(220.0f, 316.0f)}};
// Where it reads the skin's texture: four cheek points, the median, so that a beard over some of
// them does not count.
#define SKIN_TEXTURE_POINTS 4
constant float2 skinTexturePoints[SKIN_TEXTURE_POINTS] = {(float2)(82.0f, 322.0f), (float2)(238.0f, 322.0f),
                                                          (float2)(98.0f, 372.0f), (float2)(222.0f, 372.0f)};
// The eyes' centres in the crop, and where the upper cheek lies relative to each: the skin an
// under-eye shadow is lifted toward.
#define CROP_LEFT_EYE_X 96.5f
#define CROP_RIGHT_EYE_X 223.5f
#define CROP_EYE_Y 241.0f
constant float2 upperCheekOffsets[5] = {(float2)(-26.0f, 42.0f), (float2)(-13.0f, 46.0f), (float2)(0.0f, 47.0f),
                                        (float2)(13.0f, 46.0f), (float2)(26.0f, 42.0f)};
// Where the eye mask is read around a pixel, and how much the eye found there counts: the mask
// follows the eye's opening, and the lids' rims and their lashes lie up to a few pixels beyond it
// and past its corners; further down the skin is the eye bag's, further up the upper lid's.
#define EYE_REACH_POINTS 16
constant int2 eyeReach[EYE_REACH_POINTS] = {(int2)(0, 0),   (int2)(0, -4),  (int2)(0, -8),  (int2)(-6, -6),
                                            (int2)(6, -6),  (int2)(-12, 0), (int2)(12, 0),  (int2)(-10, -5),
                                            (int2)(10, -5), (int2)(0, -11), (int2)(0, -14), (int2)(0, 4),
                                            (int2)(0, 8),   (int2)(-6, 6),  (int2)(6, 6),   (int2)(0, 11)};
constant float eyeReachWeights[EYE_REACH_POINTS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                    1.0f, 0.6f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6f};

float3 chromaticity(float3 rgb) {
    return rgb / (rgb.x + rgb.y + rgb.z + 1e-3f);
}

float3 rgbClamped(global const uchar4* src, TextureInfo info, int x, int y) {
    int2 p = clampToTexture(info, x, y);
    return convert_float3(src[PIXEL_INDEX(info, p.x, p.y)].zyx) * (1.0f / 255.0f);
}

// The skin pass works on runs of sixteen crop pixels; each colour channel is a float16.
typedef struct { float16 r, g, b; } RgbRun;

// Pixels x .. x + 15 of row y of a BGRA8 texture, both coordinates clamped, as RGB in 0..1.
RUN_INLINE RgbRun rgbRunAt(global const uchar4* pixels, TextureInfo info, int x, int y) {
    uint16 run = loadRun(rowOf(pixels, info, clamp(y, 0, (int)info.height - 1)), x, (int)info.width);
    RgbRun c = {runChannel(run, 16) * (1.0f / 255.0f), runChannel(run, 8) * (1.0f / 255.0f),
                runChannel(run, 0) * (1.0f / 255.0f)};
    return c;
}

RUN_INLINE float16 lumaRun(RgbRun c) {
    return c.r * 0.299f + c.g * 0.587f + c.b * 0.114f;
}

// exp(-t) for t >= 0, as the square of 1 / (1 + t/2 + t^2/8): close where it matters and much
// cheaper than exp on CPU devices.
RUN_INLINE float16 gaussianWeight(float16 t) {
    float16 r = 1.0f / (1.0f + t * (0.5f + 0.125f * t));
    return r * r;
}

// 3 x 3 tent blur of one channel from the nine neighbours.
RUN_INLINE float16 tent(float16 centre, float16 left, float16 right, float16 up, float16 down, float16 leftUp,
                        float16 rightUp, float16 leftDown, float16 rightDown) {
    return (4.0f * centre + 2.0f * (left + right + up + down) + leftUp + rightUp + leftDown + rightDown) *
           (1.0f / 16.0f);
}

// The neighbourhood of the run's pixels: their 3 x 3 tent blur (`smooth`); the edge-aware low
// band (`low`), a bilateral filter of the tent blur and the 16 blocks of 2 x 2 pixels whose
// centres lie 1.5 and 3.5 pixels away in each direction, weighted by distance and by colour
// difference from the tent blur, so blemishes melt into the skin while feature edges stay put (the
// blocks, unlike single pixels, hold no trace of pixel-sized detail, so none comes back through
// the low band); the surface's `texture`, the spread of the blocks' luma about their plane: high
// where hair strands cross the neighbourhood, low on skin even around a spot at its centre or
// where the light falls off across it; and the
// `edge`, the luma step across the pixel (left to right plus top to bottom).
typedef struct { RgbRun smooth, low; float16 texture, edge; } SkinBands;

// Block centres' offsets from the pixel, and where each block's first pixel lies.
#define SKIN_BLOCKS 4
constant float blockCentres[SKIN_BLOCKS] = {-3.5f, -1.5f, 1.5f, 3.5f};
constant int blockStarts[SKIN_BLOCKS] = {-4, -2, 1, 3};
// The sum over the blocks of one centre coordinate's square.
#define BLOCK_CENTRE_SQUARES 116.0f

// The standard deviation of the blocks' luma about the plane that fits them best, from their sum,
// their sum of squares and their sums weighted by each centre coordinate: the surface's own
// texture, without the even slope of light across a cheek or a forehead. For scalars and runs.
#define BLOCK_LUMA_SPREAD(sum, squares, alongX, alongY)                                                              \
    sqrt(max(((squares) - (sum) * (sum) * (1.0f / (SKIN_BLOCKS * SKIN_BLOCKS)) -                                     \
              ((alongX) * (alongX) + (alongY) * (alongY)) * (1.0f / BLOCK_CENTRE_SQUARES)) *                          \
                 (1.0f / (SKIN_BLOCKS * SKIN_BLOCKS)),                                                               \
             0.0f))

RUN_INLINE RgbRun blockRunAt(global const uchar4* src, TextureInfo info, int x, int y) {
    RgbRun a = rgbRunAt(src, info, x, y), b = rgbRunAt(src, info, x + 1, y);
    RgbRun c = rgbRunAt(src, info, x, y + 1), d = rgbRunAt(src, info, x + 1, y + 1);
    RgbRun mean = {0.25f * (a.r + b.r + c.r + d.r), 0.25f * (a.g + b.g + c.g + d.g), 0.25f * (a.b + b.b + c.b + d.b)};
    return mean;
}

RUN_INLINE SkinBands skinBands(global const uchar4* src, TextureInfo info, int x, int y, RgbRun centre) {
    const float spatial = 1.0f / (2.0f * 2.8f * 2.8f);
    const float range = 1.0f / (2.0f * 3.0f * 0.075f * 0.075f);
    RgbRun l = rgbRunAt(src, info, x - 1, y), r = rgbRunAt(src, info, x + 1, y);
    RgbRun u = rgbRunAt(src, info, x, y - 1), d = rgbRunAt(src, info, x, y + 1);
    RgbRun lu = rgbRunAt(src, info, x - 1, y - 1), ru = rgbRunAt(src, info, x + 1, y - 1);
    RgbRun ld = rgbRunAt(src, info, x - 1, y + 1), rd = rgbRunAt(src, info, x + 1, y + 1);
    SkinBands bands;
    bands.edge = fabs(lumaRun(r) - lumaRun(l)) + fabs(lumaRun(d) - lumaRun(u));
    bands.smooth.r = tent(centre.r, l.r, r.r, u.r, d.r, lu.r, ru.r, ld.r, rd.r);
    bands.smooth.g = tent(centre.g, l.g, r.g, u.g, d.g, lu.g, ru.g, ld.g, rd.g);
    bands.smooth.b = tent(centre.b, l.b, r.b, u.b, d.b, lu.b, ru.b, ld.b, rd.b);
    // The tent blur itself is the filter's centre sample.
    RgbRun sum = bands.smooth;
    float16 weightSum = 1.0f, lumaSum = 0.0f, lumaSquares = 0.0f, lumaAlongX = 0.0f, lumaAlongY = 0.0f;
    for (int j = 0; j < SKIN_BLOCKS; ++j) {
        for (int i = 0; i < SKIN_BLOCKS; ++i) {
            RgbRun s = blockRunAt(src, info, x + blockStarts[i], y + blockStarts[j]);
            float16 dr = s.r - bands.smooth.r, dg = s.g - bands.smooth.g, db = s.b - bands.smooth.b;
            float distance2 = blockCentres[i] * blockCentres[i] + blockCentres[j] * blockCentres[j];
            float16 w = gaussianWeight(distance2 * spatial + (dr * dr + dg * dg + db * db) * range);
            sum.r += w * s.r;
            sum.g += w * s.g;
            sum.b += w * s.b;
            weightSum += w;
            float16 blockLuma = lumaRun(s);
            lumaSum += blockLuma;
            lumaSquares += blockLuma * blockLuma;
            lumaAlongX += blockCentres[i] * blockLuma;
            lumaAlongY += blockCentres[j] * blockLuma;
        }
    }
    bands.low.r = sum.r / weightSum;
    bands.low.g = sum.g / weightSum;
    bands.low.b = sum.b / weightSum;
    bands.texture = BLOCK_LUMA_SPREAD(lumaSum, lumaSquares, lumaAlongX, lumaAlongY);
    return bands;
}

// The dark line through each pixel at one reach: how far the pixel lies below both of its
// neighbours `reach` pixels away on either side, in the direction where that is deepest, and the
// mean colour of those two neighbours (the skin the line should be filled up to: the darker one
// alone is often mottled or in the next line). A wrinkle is darker than the skin on both sides,
// an edge only on one, so edges score nothing.
typedef struct { float16 depth; RgbRun side; } Valley;

RUN_INLINE Valley deeperValley(Valley a, Valley b) {
    int16 takeB = b.depth > a.depth;
    Valley v = {select(a.depth, b.depth, takeB),
                {select(a.side.r, b.side.r, takeB), select(a.side.g, b.side.g, takeB), select(a.side.b, b.side.b, takeB)}};
    return v;
}

RUN_INLINE Valley valleyAt(global const uchar4* src, TextureInfo info, int x, int y, RgbRun centre, int reach) {
    int diagonal = (reach * 7 + 5) / 10;
    int2 steps[4] = {(int2)(reach, 0), (int2)(0, reach), (int2)(diagonal, diagonal), (int2)(diagonal, -diagonal)};
    float16 centreLuma = lumaRun(centre);
    // No line: nothing deeper than the pixel itself.
    Valley deepest = {0.0f, centre};
    for (int i = 0; i < 4; ++i) {
        RgbRun one = rgbRunAt(src, info, x + steps[i].x, y + steps[i].y);
        RgbRun other = rgbRunAt(src, info, x - steps[i].x, y - steps[i].y);
        float16 oneLuma = lumaRun(one), otherLuma = lumaRun(other);
        Valley v = {min(oneLuma, otherLuma) - centreLuma,
                    {0.5f * (one.r + other.r), 0.5f * (one.g + other.g), 0.5f * (one.b + other.b)}};
        deepest = deeperValley(deepest, v);
    }
    return deepest;
}

// The mean colour of the 4 x 4 patch around a crop point: four bilinear samples between pixels.
float3 patchColour(global const uchar4* src, TextureInfo info, float2 p) {
    return 0.25f * (sampleBGRA(src, info, p + (float2)(-1.0f, -1.0f)).xyz + sampleBGRA(src, info, p + (float2)(1.0f, -1.0f)).xyz +
                    sampleBGRA(src, info, p + (float2)(-1.0f, 1.0f)).xyz + sampleBGRA(src, info, p + (float2)(1.0f, 1.0f)).xyz);
}

// Of a few colours, the one whose luma is the lower median.
float3 medianByLuma(const float3* colours, int count) {
    for (int i = 0; i < count; ++i) {
        int below = 0, equalBefore = 0;
        for (int j = 0; j < count; ++j) {
            below += luma(colours[j]) < luma(colours[i]);
            equalBefore += j < i && luma(colours[j]) == luma(colours[i]);
        }
        if (below + equalBefore == (count - 1) / 2) return colours[i];
    }
    return colours[0];
}

// How textured the surface around a crop point is, as the skin bands measure it, from the luma of
// the 2 x 2 blocks around it (bilinear samples between pixels are the blocks' means).
float surfaceTexture(global const uchar4* src, TextureInfo info, int2 p) {
    float2 pixel = convert_float2(p) + 0.5f;
    float sum = 0.0f, squares = 0.0f, alongX = 0.0f, alongY = 0.0f;
    for (int j = 0; j < SKIN_BLOCKS; ++j) {
        for (int i = 0; i < SKIN_BLOCKS; ++i) {
            float l = luma(sampleBGRA(src, info, pixel + (float2)(blockCentres[i], blockCentres[j])).xyz);
            sum += l;
            squares += l * l;
            alongX += blockCentres[i] * l;
            alongY += blockCentres[j] * l;
        }
    }
    return BLOCK_LUMA_SPREAD(sum, squares, alongX, alongY);
}

// The upper cheek below the eye at crop x `eyeX`: the median, by luma, of a few small patches, so
// a glasses rim or a highlight crossing one of them does not count.
float3 upperCheekColour(global const uchar4* src, TextureInfo info, float eyeX) {
    float3 colours[5];
    for (int i = 0; i < 5; ++i) colours[i] = patchColour(src, info, (float2)(eyeX, CROP_EYE_Y) + upperCheekOffsets[i]);
    return medianByLuma(colours, 5);
}

// The face's own skin: the tone of each cheek (image left, then right), its texture and the upper
// cheek below each eye, the skin an under-eye shadow is lifted toward.
typedef struct { float3 tones[2]; float texture; float3 upperCheeks[2]; } FaceSkin;

FaceSkin faceSkin(global const uchar4* src, TextureInfo info) {
    FaceSkin skin;
    for (int side = 0; side < 2; ++side) {
        float3 colours[SKIN_TONE_POINTS];
        for (int i = 0; i < SKIN_TONE_POINTS; ++i) colours[i] = patchColour(src, info, skinTonePoints[side][i]);
        skin.tones[side] = medianByLuma(colours, SKIN_TONE_POINTS);
    }
    // As grey colours, so that the median by luma orders them.
    float3 textures[SKIN_TEXTURE_POINTS];
    for (int i = 0; i < SKIN_TEXTURE_POINTS; ++i) {
        textures[i] = (float3)(surfaceTexture(src, info, convert_int2(skinTexturePoints[i])));
    }
    skin.texture = max(medianByLuma(textures, SKIN_TEXTURE_POINTS).x, LEAST_SKIN_TEXTURE);
    skin.upperCheeks[0] = upperCheekColour(src, info, CROP_LEFT_EYE_X);
    skin.upperCheeks[1] = upperCheekColour(src, info, CROP_RIGHT_EYE_X);
    return skin;
}

RUN_INLINE RgbRun uniformRun(float3 colour) {
    RgbRun run = {(float16)colour.x, (float16)colour.y, (float16)colour.z};
    return run;
}

// The skin tone each pixel of the run at crop x is judged against: its own cheek's, blended
// across the face between the eyes.
RUN_INLINE RgbRun skinToneRun(FaceSkin face, int x) {
    float16 t = smoothstep(CROP_LEFT_EYE_X, CROP_RIGHT_EYE_X, convert_float16(x + runLanes) + 0.5f);
    RgbRun tone = {mix((float16)face.tones[0].x, (float16)face.tones[1].x, t),
                   mix((float16)face.tones[0].y, (float16)face.tones[1].y, t),
                   mix((float16)face.tones[0].z, (float16)face.tones[1].z, t)};
    return tone;
}

RUN_INLINE float16 relativeLuma(RgbRun colour, RgbRun reference) {
    return lumaRun(colour) / max(lumaRun(reference), 0.02f);
}

// How much each colour looks like shaded skin: warm (red above green above blue, as skin stays
// however deep its shade) and not far darker than the reference (lashes, dark rims score low).
RUN_INLINE float16 shadedSkinLikelihood(RgbRun colour, RgbRun reference) {
    return smoothstep(0.0f, 0.04f, min(colour.r - colour.g, colour.g - colour.b)) *
           smoothstep(0.2f, 0.4f, relativeLuma(colour, reference));
}

// How much yellower than the reference skin each colour is: how far its green share stands further
// above its blue share. Skin keeps its hue in shade, and deep lines turn redder (green and blue
// fall alike); hair of the skin's warmth (a light-brown fringe, fair brows) is far yellower.
RUN_INLINE float16 yellowExcess(RgbRun colour, RgbRun reference) {
    float16 total = colour.r + colour.g + colour.b + 1e-3f;
    float16 referenceTotal = reference.r + reference.g + reference.b + 1e-3f;
    return (colour.g - colour.b) / total - (reference.g - reference.b) / referenceTotal;
}

// How much each colour looks like the reference skin: close in chromaticity and not much darker
// (hair, brows, lips, nostrils and background score low).
RUN_INLINE float16 skinLikelihood(RgbRun colour, RgbRun reference) {
    float16 total = colour.r + colour.g + colour.b + 1e-3f;
    float16 referenceTotal = reference.r + reference.g + reference.b + 1e-3f;
    float16 dr = colour.r / total - reference.r / referenceTotal, dg = colour.g / total - reference.g / referenceTotal;
    float16 chroma = gaussianWeight((dr * dr + dg * dg) * (1.0f / (2.0f * SKIN_CHROMA_SIGMA * SKIN_CHROMA_SIGMA)));
    return smoothstep(0.0f, 0.6f, chroma * smoothstep(0.35f, 0.55f, relativeLuma(colour, reference)));
}

// How much each pixel's neighbourhood looks like a beard or stubble, given the face's own skin
// texture and the tone of its cheek. Lines and folds, textured and dark as well, are not told
// apart from it: only clear skin keeps away.
RUN_INLINE float16 beardLikelihood(SkinBands bands, float skinTexture, RgbRun reference) {
    return smoothstep(BEARD_TEXTURE, BEARD_TEXTURE + 1.0f, bands.texture / skinTexture) *
           (1.0f - smoothstep(BEARD_SHADE - 0.15f, BEARD_SHADE, relativeLuma(bands.low, reference)));
}

// Pixels x .. x + 15 of row y of an R32Float mask, both coordinates clamped.
RUN_INLINE float16 maskRunAt(global const float* mask, TextureInfo info, int x, int y) {
    global const uint* row = (global const uint*)mask + (size_t)clamp(y, 0, (int)info.height - 1) * info.rowPitch;
    return as_float16(loadRun(row, x, (int)info.width));
}

// How near each pixel of the run lies to an eye. The mask fades out toward the eye's corners, where
// the lids still meet: a tenth of its opacity is the eye already.
RUN_INLINE float16 eyeNearness(global const float* eyeMask, TextureInfo info, int x, int y) {
    float16 nearest = 0.0f;
    for (int i = 0; i < EYE_REACH_POINTS; ++i) {
        float16 eye = min(10.0f * maskRunAt(eyeMask, info, x + eyeReach[i].x, y + eyeReach[i].y), 1.0f);
        nearest = max(nearest, eyeReachWeights[i] * eye);
    }
    return nearest;
}

// One amount of the skin field (bilinear between its cells, one per 8 x 8 crop pixels) for
// each pixel of the run, clamped to 0..1, scaled by the gain and the face mask.
RUN_INLINE float16 fieldAmount(global const float* field, int16 i00, int16 i10, int16 i01, int16 i11, float16 fx,
                               float fy, int channel, float gain, float16 mask) {
    float16 v = mix(mix(gatherFloat16(field, i00 + channel), gatherFloat16(field, i10 + channel), fx),
                    mix(gatherFloat16(field, i01 + channel), gatherFloat16(field, i11 + channel), fx), fy);
    return clamp(clamp(v, 0.0f, 1.0f) * gain, 0.0f, 1.0f) * mask;
}

// Skin composite in the crop: frequency separation under the face mask, driven by the skin field
// (one RGBA cell per 8 x 8 crop pixels; see the field contract). Channel 0 takes away the mid band
// (spots, redness, uneven texture: tent blur minus low band) and part of the fine band (pores),
// so the low band and the rest of the fine band remain; channel 1 lifts the under-eye shadow
// toward the upper cheek; channels 2 and 3 fill thin lines and broad folds up toward the skin on
// both sides of them. All of them keep clear of the eye mask (the eyes' openings in the crop) and
// the lids around it. A pixel whose amounts are all zero is copied unchanged.
kernel void skinWarpKernel(global const uchar4* original, TextureInfo originalInfo, global const float4* field,
                           TextureInfo fieldInfo, global const float* faceMask, TextureInfo maskInfo,
                           global const float* eyeMask, TextureInfo eyeMaskInfo, global uchar4* out, TextureInfo outInfo,
                           RetouchUniforms u) {
    // The face's own skin is the same for every pixel: one work item of the group reads it.
    local FaceSkin sharedFace;
    if (get_local_id(0) == 0 && get_local_id(1) == 0) sharedFace = faceSkin(original, originalInfo);
    barrier(CLK_LOCAL_MEM_FENCE);
    FaceSkin face = sharedFace;
    int x = runStart(outInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    bool bypassMask = u.maskBypass > 0.5f;
    float16 mask = bypassMask ? (float16)1.0f : clamp(maskRunAt(faceMask, maskInfo, x, y), 0.0f, 1.0f);

    // The field at the pixel centres / 8, as sampleRGBA32 reads it.
    float16 px = (convert_float16(x + runLanes) + 0.5f) * 0.125f - 0.5f;
    float py = ((float)y + 0.5f) * 0.125f - 0.5f;
    float16 baseX = floor(px);
    float baseY = floor(py);
    int16 x0 = convert_int16(baseX);
    int y0 = (int)baseY;
    int maxX = (int)fieldInfo.width - 1, maxY = (int)fieldInfo.height - 1;
    int16 xa = clamp(x0, 0, maxX) * 4, xb = clamp(x0 + 1, 0, maxX) * 4;
    int ya = clamp(y0, 0, maxY) * (int)fieldInfo.rowPitch * 4, yb = clamp(y0 + 1, 0, maxY) * (int)fieldInfo.rowPitch * 4;
    global const float* cells = (global const float*)field;
    float16 fx = px - baseX;
    float fy = py - baseY;
    float16 blemish = fieldAmount(cells, ya + xa, ya + xb, yb + xa, yb + xb, fx, fy, 0, u.gain, mask);
    float16 underEye = fieldAmount(cells, ya + xa, ya + xb, yb + xa, yb + xb, fx, fy, 1, u.gain, mask);
    float16 lines = fieldAmount(cells, ya + xa, ya + xb, yb + xa, yb + xb, fx, fy, 2, u.gain, mask);
    float16 creases = fieldAmount(cells, ya + xa, ya + xb, yb + xa, yb + xb, fx, fy, 3, u.gain, mask);
    int16 active = blemish > 0.0f | underEye > 0.0f | lines > 0.0f | creases > 0.0f;
    uint16 raw = loadRun(rowOf(original, originalInfo, y), x, (int)originalInfo.width);
    if (!any(active)) {
        storeRun(out, outInfo, x, y, raw);
        return;
    }

    RgbRun c = rgbRunAt(original, originalInfo, x, y);
    SkinBands bands = skinBands(original, originalInfo, x, y, c);
    // Grain and pores go; the strong fine detail of lashes, hairs and rims stays.
    float grainLimit = SKIN_GRAIN_LIMIT * face.texture;
    float16 fineCut = SKIN_FINE_CUT;
    if (!bypassMask) fineCut *= 1.0f - smoothstep(grainLimit, 2.0f * grainLimit, fabs(lumaRun(c) - lumaRun(bands.smooth)));
    RgbRun result = {c.r - blemish * (bands.smooth.r - bands.low.r + fineCut * (c.r - bands.smooth.r)),
                     c.g - blemish * (bands.smooth.g - bands.low.g + fineCut * (c.g - bands.smooth.g)),
                     c.b - blemish * (bands.smooth.b - bands.low.b + fineCut * (c.b - bands.smooth.b))};

    // No effect may smear hair (a fringe, a beard) or reach into the eyes, their lids' rims and
    // lashes.
    float16 skin = 1.0f, smoothSurface = 1.0f, awayFromEyes = 1.0f;
    RgbRun reference = skinToneRun(face, x);
    if (!bypassMask) {
        smoothSurface = 1.0f - smoothstep(HAIR_TEXTURE, 2.0f * HAIR_TEXTURE, bands.texture / face.texture);
        skin = skinLikelihood(bands.smooth, reference) * (1.0f - smoothstep(SKIN_EDGE, 2.0f * SKIN_EDGE, bands.edge)) *
               smoothSurface * (1.0f - beardLikelihood(bands, face.texture, reference));
        awayFromEyes = 1.0f - eyeNearness(eyeMask, eyeMaskInfo, x, y);
        skin *= awayFromEyes;
    }
    result.r = c.r + (result.r - c.r) * skin;
    result.g = c.g + (result.g - c.g) * skin;
    result.b = c.b + (result.b - c.b) * skin;

    // Lines and folds: each pixel filled up toward the skin on both sides of the darkest line
    // through it, lines at short reaches (wide forehead lines at 9), folds at longer ones. Like
    // shadows, the deeper lines are redder than the skin around them, so they are judged as
    // shaded skin.
    int16 hasLines = lines > 0.0f | creases > 0.0f;
    if (any(hasLines)) {
        Valley wide = valleyAt(original, originalInfo, x, y, c, 9);
        Valley thin = deeperValley(deeperValley(valleyAt(original, originalInfo, x, y, c, 3),
                                                valleyAt(original, originalInfo, x, y, c, 5)),
                                   wide);
        Valley broad = deeperValley(valleyAt(original, originalInfo, x, y, c, FOLD_REACH), wide);
        // Whichever of the two the field weighs more here.
        int16 fold = creases * broad.depth > lines * thin.depth;
        float16 depth = select(thin.depth, broad.depth, fold);
        RgbRun side = {select(thin.side.r, broad.side.r, fold), select(thin.side.g, broad.side.g, fold),
                       select(thin.side.b, broad.side.b, fold)};
        float16 deepest = select((float16)LINE_DEEPEST, (float16)FOLD_DEEPEST, fold);
        float16 fill = LINE_FILL * select(lines, creases, fold) * (1.0f - smoothstep(0.5f * deepest, deepest, depth));
        if (!bypassMask) {
            fill *= shadedSkinLikelihood(bands.smooth, reference) * smoothSurface * awayFromEyes *
                    (1.0f - smoothstep(HAIR_YELLOW, 2.0f * HAIR_YELLOW, yellowExcess(c, reference)));
        }
        result.r = select(result.r, result.r + fill * (side.r - c.r), hasLines);
        result.g = select(result.g, result.g + fill * (side.g - c.g), hasLines);
        result.b = select(result.b, result.b + fill * (side.b - c.b), hasLines);
    }

    // Under the eyes: the low band lifted toward the upper cheek's colour where it is darker, so the
    // shadow goes and the skin's own texture stays; the colour moves between the shadow's and the
    // cheek's, never more saturated than both. The eye, the lid's rim and the lashes keep theirs.
    int16 hasUnderEye = underEye > 0.0f;
    if (any(hasUnderEye)) {
        float3 cheek = face.upperCheeks[(float)x < 0.5f * (float)originalInfo.width ? 0 : 1];
        float16 gap = luma(cheek) - lumaRun(bands.low);
        float16 liftWeight = underEye * UNDER_EYE_LIFT * smoothstep(UNDER_EYE_MIN_GAP, 2.0f * UNDER_EYE_MIN_GAP, gap);
        if (!bypassMask) {
            liftWeight *= shadedSkinLikelihood(bands.smooth, uniformRun(cheek)) * awayFromEyes;
        }
        result.r = select(result.r, result.r + liftWeight * (cheek.x - bands.low.r), hasUnderEye);
        result.g = select(result.g, result.g + liftWeight * (cheek.y - bands.low.g), hasUnderEye);
        result.b = select(result.b, result.b + liftWeight * (cheek.z - bands.low.b), hasUnderEye);
    }

    uint16 retouched = packUnitRun(result.b, result.g, result.r, runChannel(raw, 24) * (1.0f / 255.0f));
    storeRun(out, outInfo, x, y, select(raw, retouched, as_uint16(active)));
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
    ycc.z = mix(ycc.z, min(ycc.z, 0.008f), chromaAmount);
    ycc.x = mix(ycc.x, 1.0f - pow(1.0f - clamp(ycc.x, 0.0f, 1.0f), 1.35f), liftAmount);
    return fromYCbCr(ycc);
}

// The share of a tooth's cast (beyond the faint warm neutral) that full whitening removes even
// where the teeth model sees little yellow: teeth are grey or pink in some light, too.
#define TEETH_LEAST_CAST_PULL 0.9f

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
        // Only pixels the model is fairly sure of: its soft fringe lies on the lips and gums.
        float teeth = smoothstep(0.25f, 0.6f, f.x);
        amount = clamp(u.teeth * u.gain, 0.0f, 1.0f) * teeth * sampleR8(mouthMask, mouthMaskInfo, q * maskScale);
    }
    if (amount <= 0.0f) {
        out[PIXEL_INDEX(outInfo, x, y)] = composite[PIXEL_INDEX(compositeInfo, x, y)];
        return;
    }
    float4 c = loadBGRA(composite, compositeInfo, x, y);
    // Any cast beyond the neutral goes at least half way; the yellower, the further.
    storeBGRA(out, outInfo, x, y, (float4)(whiten(c.xyz, amount * mix(TEETH_LEAST_CAST_PULL, 1.0f, f.y), amount * f.z), c.w));
}

// The most that eye sharpening darkens a pixel: the iris edge gains crispness, not a dark ring.
#define EYE_SHARPEN_DARKEST 0.005f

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
        // The luma's detail against the four diagonal neighbours, added to every channel alike (so
        // no colour fringe appears) and kept between the darkest and brightest of the five, darkening
        // little (so no ring darker than the iris edge, or brighter than the white beside it, appears).
        float2 p = pixelCentre();
        float around = 0.0f, lowest = l, highest = l;
        for (int i = 0; i < 4; ++i) {
            float2 step = (float2)(u.sharpenOffsets[2 * i], u.sharpenOffsets[2 * i + 1]);
            float neighbour = luma(sampleBGRA(composite, compositeInfo, p + step).xyz);
            around += neighbour;
            lowest = min(lowest, neighbour);
            highest = max(highest, neighbour);
        }
        float detail = clamp(l - around * 0.25f, -0.12f, 0.12f);
        float sharpened = clamp(l + 1.5f * sharpAmount * loadRGBA8(lookup, lookupInfo, index, 1).x * detail,
                                max(lowest, l - EYE_SHARPEN_DARKEST), highest);
        result += sharpened - l;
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

// Adds the crop's change to the frame in place, a run of sixteen pixels at a time: pixels outside
// the region of interest or the crop, and pixels the retouch left alone, keep their bytes. The
// arithmetic is cropChange's and storeBGRA's.
kernel void pasteDeltaKernel(global uchar4* frame, TextureInfo frameInfo, global const uchar4* original,
                             TextureInfo originalInfo, global const uchar4* final, TextureInfo finalInfo,
                             RetouchUniforms u) {
    int x = runStart(frameInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    int16 column = x + runLanes;
    int16 inside = column >= (int)u.roiX & column < (int)(u.roiX + u.roiWidth) &
                   (int16)(y >= (int)u.roiY && y < (int)(u.roiY + u.roiHeight) ? -1 : 0);
    float16 px = convert_float16(column) + 0.5f;
    float py = (float)y + 0.5f;
    float16 qx = u.cropFromFrame0[0] * px + u.cropFromFrame0[1] * py + u.cropFromFrame0[2];
    float16 qy = u.cropFromFrame1[0] * px + u.cropFromFrame1[1] * py + u.cropFromFrame1[2];
    float16 edge = min(min(qx, (float)originalInfo.width - qx), min(qy, (float)originalInfo.height - qy));
    RunColour after = sampleRun(final, finalInfo, qx, qy), before = sampleRun(original, originalInfo, qx, qy);
    float16 fade = smoothstep(0.0f, 8.0f, edge);
    float16 blue = (after.blue * (1.0f / 255.0f) - before.blue * (1.0f / 255.0f)) * fade;
    float16 green = (after.green * (1.0f / 255.0f) - before.green * (1.0f / 255.0f)) * fade;
    float16 red = (after.red * (1.0f / 255.0f) - before.red * (1.0f / 255.0f)) * fade;
    int16 changed = inside & edge > 0.0f & (blue != 0.0f | green != 0.0f | red != 0.0f);
    uint16 raw = loadRun(rowOf(frame, frameInfo, y), x, (int)frameInfo.width);
    uint16 pasted = packUnitRun(runChannel(raw, 0) * (1.0f / 255.0f) + blue, runChannel(raw, 8) * (1.0f / 255.0f) + green,
                                runChannel(raw, 16) * (1.0f / 255.0f) + red, runChannel(raw, 24) * (1.0f / 255.0f));
    storeRun(frame, frameInfo, x, y, select(raw, pasted, as_uint16(changed)));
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
