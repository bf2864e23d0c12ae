#pragma once

// The vector form of convertBGRAToYUYV's formulas, written once over a set of operations so that
// the SSE2 and AVX2 builds share it. `Ops` works on vectors of 32-bit or 16-bit lanes and
// converts Ops::pixels pixels per call; its load and store put the pixels in order.
namespace vcam::loopback::kernel {

template <typename Ops>
inline void convertBlock(const unsigned char* bgra, unsigned char* yuyv) {
    using V = typename Ops::Vector;
    const V lumaWeights = Ops::weights(25, 129, 66);
    const V blueWeights = Ops::weights(112, -74, -38);
    const V redWeights = Ops::weights(-18, -94, 112);

    const V first = Ops::load(bgra);
    const V second = Ops::load(bgra + Ops::pixels * 2);
    const V pixels01 = Ops::widenLow(first);
    const V pixels23 = Ops::widenHigh(first);
    const V pixels45 = Ops::widenLow(second);
    const V pixels67 = Ops::widenHigh(second);

    // Y = 16 + (66 R + 129 G + 25 B + 128) >> 8
    const V luma0123 = Ops::shiftRight8(Ops::add32(
        Ops::addPairs(Ops::madd(pixels01, lumaWeights), Ops::madd(pixels23, lumaWeights)), Ops::splat32(128)));
    const V luma4567 = Ops::shiftRight8(Ops::add32(
        Ops::addPairs(Ops::madd(pixels45, lumaWeights), Ops::madd(pixels67, lumaWeights)), Ops::splat32(128)));
    const V luma = Ops::add16(Ops::narrow(luma0123, luma4567), Ops::splat16(16));

    // The sums over each pixel pair, then U and V = 128 + (weighted sums + 256) >> 9.
    const V sums01 = Ops::add16(Ops::lowHalves(pixels01, pixels23), Ops::highHalves(pixels01, pixels23));
    const V sums23 = Ops::add16(Ops::lowHalves(pixels45, pixels67), Ops::highHalves(pixels45, pixels67));
    const V u = Ops::add32(Ops::shiftRight9(Ops::add32(
                               Ops::addPairs(Ops::madd(sums01, blueWeights), Ops::madd(sums23, blueWeights)),
                               Ops::splat32(256))),
                           Ops::splat32(128));
    const V v = Ops::add32(Ops::shiftRight9(Ops::add32(
                               Ops::addPairs(Ops::madd(sums01, redWeights), Ops::madd(sums23, redWeights)),
                               Ops::splat32(256))),
                           Ops::splat32(128));
    // 16-bit lanes U0 V0 U1 V1 ..., interleaved with the luma as Y0 U0 Y1 V0 ...
    const V chroma = Ops::bitOr(u, Ops::shiftLeft16(v));
    Ops::store(yuyv, Ops::narrowUnsigned(Ops::interleaveLow(luma, chroma), Ops::interleaveHigh(luma, chroma)));
}

} // namespace vcam::loopback::kernel
