// The passes that whole frames go through: the frame copies and the finishing (sharpening, tone
// look, perspective warp). Built after RetouchKernels.cl, whose types and run helpers they use;
// every kernel here works on runs of sixteen pixels of a row.

// a + (b - a) t in one fused step.
RUN_INLINE float16 lerpRun(float16 a, float16 b, float16 t) {
    return fma(b - a, t, a);
}

// ---- Copies ----------------------------------------------------------------------------------

kernel void copyFrameKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo) {
    int x = runStart(dstInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    global const uint* row = rowOf(src, srcInfo, min(y, (int)srcInfo.height - 1));
    storeRun(dst, dstInfo, x, y, loadRun(row, x, (int)srcInfo.width));
}

// Writes the source mirrored left to right: the run reads the source's mirrored run backwards.
kernel void copyMirrorKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo) {
    int x = runStart(dstInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    global const uint* row = rowOf(src, srcInfo, min(y, (int)srcInfo.height - 1));
    uint16 mirrored = loadRun(row, (int)srcInfo.width - RUN_LENGTH - x, (int)srcInfo.width);
    storeRun(dst, dstInfo, x, y, mirrored.sfedcba9876543210);
}

// ---- Sharpening ------------------------------------------------------------------------------

// Contrast-adaptive sharpening: a negative-lobe cross filter whose weight follows the local
// headroom (3 x 3 minimum and maximum), so edges that are already strong do not ring. Channel
// values stay in 0..255.
RUN_INLINE float16 casChannel(uint16 a, uint16 b, uint16 c, uint16 d, uint16 e, uint16 f, uint16 g, uint16 h,
                              uint16 i, uint shift, float lobe) {
    float16 ca = runChannel(a, shift), cb = runChannel(b, shift), cc = runChannel(c, shift);
    float16 cd = runChannel(d, shift), ce = runChannel(e, shift), cf = runChannel(f, shift);
    float16 cg = runChannel(g, shift), ch = runChannel(h, shift), ci = runChannel(i, shift);
    float16 crossMin = min(min(min(cd, ce), min(cf, cb)), ch), crossMax = max(max(max(cd, ce), max(cf, cb)), ch);
    float16 lowest = crossMin + min(crossMin, min(min(ca, cc), min(cg, ci)));
    float16 highest = crossMax + max(crossMax, max(max(ca, cc), max(cg, ci)));
    // The weight is lobe * sqrt(headroom / top), and the result (cross * w + ce) / (1 + 4 w) is
    // worked with numerator and denominator times top: one division instead of two. lowest <=
    // highest <= 510, so the headroom's ratio lies in 0..1 as it is.
    float16 headroom = min(lowest, 510.0f - highest), top = max(highest, 1e-3f);
    float16 scaledWeight = sqrt(headroom * top) * lobe; // w * top
    return ((cb + cd + cf + ch) * scaledWeight + ce * top) / (top + 4.0f * scaledWeight);
}

kernel void qualityCasSharpenKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst,
                                    TextureInfo dstInfo, float sharpness) {
    int x = runStart(dstInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    int width = (int)srcInfo.width;
    global const uint* up = rowOf(src, srcInfo, max(y - 1, 0));
    global const uint* middle = rowOf(src, srcInfo, y);
    global const uint* down = rowOf(src, srcInfo, min(y + 1, (int)srcInfo.height - 1));
    uint16 a = loadRun(up, x - 1, width), b = loadRun(up, x, width), c = loadRun(up, x + 1, width);
    uint16 d = loadRun(middle, x - 1, width), e = loadRun(middle, x, width), f = loadRun(middle, x + 1, width);
    uint16 g = loadRun(down, x - 1, width), h = loadRun(down, x, width), i = loadRun(down, x + 1, width);
    float lobe = -1.0f / mix(8.0f, 5.0f, sharpness);
    storeRun(dst, dstInfo, x, y,
             packRun(casChannel(a, b, c, d, e, f, g, h, i, 0, lobe), casChannel(a, b, c, d, e, f, g, h, i, 8, lobe),
                     casChannel(a, b, c, d, e, f, g, h, i, 16, lobe), runChannel(e, 24)));
}

// ---- Tone look -------------------------------------------------------------------------------

// The tone look: a 3-D colour table of side n stored as n slices of n x n side by side (an
// n*n x n image); pixel (r + n b, g) holds the output for input (r, g, b) / (n - 1). Looked up
// trilinearly between the eight table entries around the colour.
RUN_INLINE float16 gradeChannel(uint16 c000, uint16 c100, uint16 c010, uint16 c110, uint16 c001, uint16 c101,
                                uint16 c011, uint16 c111, uint shift, float16 fr, float16 fg, float16 fb) {
    return lerpRun(lerpRun(lerpRun(runChannel(c000, shift), runChannel(c100, shift), fr),
                           lerpRun(runChannel(c010, shift), runChannel(c110, shift), fr), fg),
                   lerpRun(lerpRun(runChannel(c001, shift), runChannel(c101, shift), fr),
                           lerpRun(runChannel(c011, shift), runChannel(c111, shift), fr), fg),
                   fb);
}

kernel void toneGradeKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo,
                            global const uchar4* table, TextureInfo tableInfo) {
    int x = runStart(dstInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    uint16 raw = loadRun(rowOf(src, srcInfo, y), x, (int)srcInfo.width);
    int n = (int)tableInfo.height;
    float toTable = (float)(n - 1) / 255.0f;
    float16 gr = runChannel(raw, 16) * toTable, gg = runChannel(raw, 8) * toTable, gb = runChannel(raw, 0) * toTable;
    int16 cr = min(convert_int16(gr), n - 2), cg = min(convert_int16(gg), n - 2), cb = min(convert_int16(gb), n - 2);
    float16 fr = gr - convert_float16(cr), fg = gg - convert_float16(cg), fb = gb - convert_float16(cb);
    int pitch = (int)tableInfo.rowPitch;
    int16 base = cg * pitch + cr + cb * n;
    global const uint* words = (global const uint*)table;
    uint16 c000 = gather16(words, base), c100 = gather16(words, base + 1);
    uint16 c010 = gather16(words, base + pitch), c110 = gather16(words, base + pitch + 1);
    uint16 c001 = gather16(words, base + n), c101 = gather16(words, base + n + 1);
    uint16 c011 = gather16(words, base + n + pitch), c111 = gather16(words, base + n + pitch + 1);
    // The table is RGBA: red in its low byte.
    float16 red = gradeChannel(c000, c100, c010, c110, c001, c101, c011, c111, 0, fr, fg, fb);
    float16 green = gradeChannel(c000, c100, c010, c110, c001, c101, c011, c111, 8, fr, fg, fb);
    float16 blue = gradeChannel(c000, c100, c010, c110, c001, c101, c011, c111, 16, fr, fg, fb);
    storeRun(dst, dstInfo, x, y, packRun(blue, green, red, runChannel(raw, 24)));
}

// ---- Perspective warp ------------------------------------------------------------------------

typedef struct { uint gridWidth, gridHeight, outputWidth, outputHeight; } WarpParameters;

RUN_INLINE uint16 warpChannel(uint16 v00, uint16 v10, uint16 v01, uint16 v11, uint shift, float16 fx, float16 fy) {
    return roundedBytes(lerpRun(lerpRun(runChannel(v00, shift), runChannel(v10, shift), fx),
                                lerpRun(runChannel(v01, shift), runChannel(v11, shift), fx), fy));
}

// Bilinear samples of a BGRA8 texture at sixteen positions, clamped to the edge, as bytes. Where
// the samples' neighbours are sixteen neighbouring pixels of a row and of the row below, the two
// rows are read as runs instead of gathered pixel by pixel; where all of the neighbours are
// opaque, as camera frames are, alpha is 255 without blending.
RUN_INLINE uint16 warpSampleRun(global const uchar4* pixels, TextureInfo info, float16 x, float16 y) {
    int maxX = (int)info.width - 1, maxY = (int)info.height - 1;
    SampleAxis u = sampleAxis(x, maxX), v = sampleAxis(y, maxY);
    global const uint* words = (global const uint*)pixels;
    uint16 v00, v10, v01, v11;
    int left = u.whole.s0, top = v.whole.s0;
    if (all(u.whole == left + runLanes) && all(v.whole == top) && left >= 0 && left + RUN_LENGTH <= maxX &&
        top >= 0 && top < maxY) {
        global const uint* upper = words + (size_t)top * info.rowPitch + left;
        global const uint* lower = upper + info.rowPitch;
        v00 = vload16(0, upper);
        v10 = vload16(0, upper + 1);
        v01 = vload16(0, lower);
        v11 = vload16(0, lower + 1);
    } else {
        int16 xa = clamp(u.whole, 0, maxX), xb = min(u.whole + 1, maxX);
        int16 ya = clamp(v.whole, 0, maxY) * (int)info.rowPitch, yb = min(v.whole + 1, maxY) * (int)info.rowPitch;
        v00 = gather16(words, ya + xa);
        v10 = gather16(words, ya + xb);
        v01 = gather16(words, yb + xa);
        v11 = gather16(words, yb + xb);
    }
    uint16 alpha = v00 & v10 & v01 & v11 & 0xff000000u;
    alpha = all(alpha == 0xff000000u) ? alpha : warpChannel(v00, v10, v01, v11, 24, u.blend, v.blend) << 24;
    return warpChannel(v00, v10, v01, v11, 0, u.blend, v.blend) |
           warpChannel(v00, v10, v01, v11, 8, u.blend, v.blend) << 8 |
           warpChannel(v00, v10, v01, v11, 16, u.blend, v.blend) << 16 | alpha;
}

// Each output pixel shows the source at its own position plus the displacement of the offset
// grid (cell (c, r) centred on ((c + 0.5) W / gridWidth, (r + 0.5) H / gridHeight)),
// interpolated bilinearly between cell centres: between the two grid rows around the run, then
// along the row. A run whose cells are all still is a copy of the source: the field moves only
// the face and its surroundings.
kernel void perspectiveWarpKernel(global const uchar4* src, TextureInfo srcInfo, global uchar4* dst, TextureInfo dstInfo,
                                  global const float2* offsets, WarpParameters w) {
    int x = runStart(dstInfo);
    if (x < 0) return;
    int y = get_global_id(1);
    int lastColumn = (int)w.gridWidth - 1;
    float16 px = convert_float16(x + runLanes) + 0.5f;
    float py = (float)y + 0.5f;
    // Cell coordinates are held at or above 0, so truncation finds their whole parts.
    float16 cellX = clamp(px * ((float)w.gridWidth / w.outputWidth) - 0.5f, 0.0f, (float)lastColumn);
    float cellY = clamp(py * ((float)w.gridHeight / w.outputHeight) - 0.5f, 0.0f, (float)w.gridHeight - 1.0f);
    int16 c0 = convert_int16(cellX);
    int r0 = (int)cellY;
    float16 tx = cellX - convert_float16(c0);
    float ty = cellY - (float)r0;
    global const float2* top = offsets + r0 * (int)w.gridWidth;
    global const float2* bottom = offsets + min(r0 + 1, (int)w.gridHeight - 1) * (int)w.gridWidth;
    float16 dx, dy;
    int first = c0.s0;
    if (c0.sf - first <= 2) {
        // Cells of eight pixels or more: the run's cells are among four neighbouring columns, read
        // once for the whole run instead of gathered for each pixel.
        int4 columns = min(first + (int4)(0, 1, 2, 3), lastColumn);
        float8 upper = (float8)(top[columns.s0], top[columns.s1], top[columns.s2], top[columns.s3]);
        float8 lower = (float8)(bottom[columns.s0], bottom[columns.s1], bottom[columns.s2], bottom[columns.s3]);
        if (all(upper == 0.0f) && all(lower == 0.0f) && x + RUN_LENGTH <= (int)srcInfo.width &&
            y < (int)srcInfo.height) {
            storeRun(dst, dstInfo, x, y, vload16(0, rowOf(src, srcInfo, y) + x));
            return;
        }
        float8 column = mix(upper, lower, ty); // the (x, y) offsets of the four columns on this row
        int16 k = c0 - first;
        float16 leftX = select(select((float16)column.s0, (float16)column.s2, k == 1), (float16)column.s4, k == 2);
        float16 rightX = select(select((float16)column.s2, (float16)column.s4, k == 1), (float16)column.s6, k == 2);
        float16 leftY = select(select((float16)column.s1, (float16)column.s3, k == 1), (float16)column.s5, k == 2);
        float16 rightY = select(select((float16)column.s3, (float16)column.s5, k == 1), (float16)column.s7, k == 2);
        dx = mix(leftX, rightX, tx);
        dy = mix(leftY, rightY, tx);
    } else {
        // Offsets are (x, y) pairs: float 2i is the x of offset i.
        global const float* upper = (global const float*)top;
        global const float* lower = (global const float*)bottom;
        int16 left = 2 * c0, right = 2 * min(c0 + 1, lastColumn);
        dx = mix(mix(gatherFloat16(upper, left), gatherFloat16(lower, left), ty),
                 mix(gatherFloat16(upper, right), gatherFloat16(lower, right), ty), tx);
        dy = mix(mix(gatherFloat16(upper + 1, left), gatherFloat16(lower + 1, left), ty),
                 mix(gatherFloat16(upper + 1, right), gatherFloat16(lower + 1, right), ty), tx);
    }
    storeRun(dst, dstInfo, x, y, warpSampleRun(src, srcInfo, px + dx, py + dy));
}
