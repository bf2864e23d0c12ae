/*
 * Builds Shape2DLinearTrajectoryFilterPayload blobs by hand and checks parse against them. A
 * payload is six little-endian doubles of filter parameters, then a varint count of 20-byte
 * covariance records, each starting with three little-endian floats. Last comes a varint count of
 * 8-byte records that are skipped and must end exactly at the blob's end. parse also finds such a
 * payload after leading bytes, and throws payloadNotFound when no candidate is whole and sane,
 * including when a count is negative, too long, overflowing or larger than the bytes left.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilterPayload.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace pallavorn;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
void appendLittleEndian(Bytes& bytes, T value) {
    // The value's bits are reinterpreted as an unsigned integer of the same width, 64 bits for
    // 8-byte types and 32 otherwise, then written low byte first.
    const auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(value);
    for (std::size_t k = 0; k < sizeof(T); ++k) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
}

// Seven bits go in each byte, low group first, with the top bit set on every byte but the last.
// For example, 104 is the single byte 0x68, 300 is 0xAC 0x02, and 0 is a single 0x00.
void appendVarint(Bytes& bytes, std::uint64_t value) {
    do {
        const auto low = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
        bytes.push_back(value != 0 ? (low | 0x80) : low);
    } while (value != 0);
}

Bytes parameterBytes(const std::array<double, 6>& parameters) {
    Bytes bytes;
    for (const double value : parameters) {
        appendLittleEndian(bytes, value);
    }
    return bytes;
}

// Parses back as Shape2DFilterParameters::denoiseRegressor, as the first test checks.
constexpr std::array<double, 6> regressorParameters{0.01, 0.95, 5, 0.14, 0, 1};

// A whole payload: the parameters, `records` covariance records (record k holds k, k + 1, k + 2
// and 8 bytes of 0xEE), and `skipped` 8-byte records.
Bytes payloadBytes(std::size_t records, std::size_t skipped, const std::array<double, 6>& parameters = regressorParameters) {
    Bytes bytes = parameterBytes(parameters);
    appendVarint(bytes, records);
    for (std::size_t k = 0; k < records; ++k) {
        for (const float value : {static_cast<float>(k), static_cast<float>(k + 1), static_cast<float>(k + 2)}) {
            appendLittleEndian(bytes, value);
        }
        // The 8 filler bytes after the three floats are not part of the parsed record, which
        // compares equal to {k, k + 1, k + 2} alone.
        bytes.insert(bytes.end(), 8, 0xEE);
    }
    appendVarint(bytes, skipped);
    // The skipped records close the blob; any byte after them makes the candidate invalid.
    bytes.insert(bytes.end(), 8 * skipped, 0xAB);
    return bytes;
}

void expectNotFound(const Bytes& blob, const char* name) {
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { Shape2DLinearTrajectoryFilterPayload::parse(blob); }),
              FaceRegressorDenoiserError::payloadNotFound())
        << name;
}

} // namespace

TEST(Shape2DLinearTrajectoryFilterPayload, AWholeBlobParsesFromOffsetZero) {
    const auto payload = Shape2DLinearTrajectoryFilterPayload::parse(payloadBytes(104, 3));
    EXPECT_EQ(payload.parameters, Shape2DFilterParameters::denoiseRegressor);
    ASSERT_EQ(payload.covarianceRecords.size(), 104u);
    EXPECT_EQ(payload.covarianceRecords[0], (Shape2DFilterCovarianceRecord{0, 1, 2}));
    EXPECT_EQ(payload.covarianceRecords[103], (Shape2DFilterCovarianceRecord{103, 104, 105}));
}

TEST(Shape2DLinearTrajectoryFilterPayload, IsFoundInsideALargerBlob) {
    // At offset 0 the leading 0xFF bytes give a NaN parameter, so that candidate fails and the
    // search goes on until the payload at offset 13 parses.
    Bytes blob(13, 0xFF); // eight 0xFF bytes read as NaN
    const Bytes payload = payloadBytes(2, 0);
    blob.insert(blob.end(), payload.begin(), payload.end());
    const auto parsed = Shape2DLinearTrajectoryFilterPayload::parse(blob);
    EXPECT_EQ(parsed, Shape2DLinearTrajectoryFilterPayload::parse(payload));
    EXPECT_EQ(parsed.covarianceRecords.size(), 2u);
}

TEST(Shape2DLinearTrajectoryFilterPayload, DamagedCandidatesAreSkipped) {
    Bytes trailing = payloadBytes(2, 1);
    trailing.push_back(0); // the skipped records no longer end at the blob's end
    expectNotFound(trailing, "one more byte");

    // A candidate needs at least one covariance record.
    expectNotFound(payloadBytes(0, 0), "no covariance records");
    expectNotFound(payloadBytes(2, 0, {0.01, std::nan(""), 5, 0.14, 0, 1}), "NaN parameter");
    // A finite but very large parameter is refused, as are NaN and infinity.
    expectNotFound(payloadBytes(2, 0, {0.01, 0.95, 1000000, 0.14, 0, 1}), "parameter of a million");
    expectNotFound(payloadBytes(2, 0, {0.01, 0.95, 5, -std::numeric_limits<double>::infinity(), 0, 1}),
                   "infinite parameter");
    expectNotFound({}, "empty");
    // 47 bytes are one short of the six 8-byte parameters.
    expectNotFound(Bytes(47, 0), "shorter than the parameters");

    Bytes truncatedRecords = payloadBytes(2, 0);
    // Dropping the last two bytes removes the zero skip count and one filler byte of the second
    // record, so the records no longer fit.
    truncatedRecords.erase(truncatedRecords.end() - 2, truncatedRecords.end());
    expectNotFound(truncatedRecords, "records cut short");
}

TEST(Shape2DLinearTrajectoryFilterPayload, DamagedCountsAreRejectedWithoutReading) {
    const Bytes parameters = parameterBytes(regressorParameters);
    // In "huge", eight 0x80 bytes carry 56 zero bits and the ninth byte, 0x40, sets bit 6 of the
    // next group, giving 2^62. At 20 bytes each, that many records need more than 2^64 bytes.
    // "more than the blob" asks for 5 records with room for only one.
    const struct {
        const char* name;
        Bytes count;
    } counts[] = {
        // Ten bytes whose last is 0x01: bit 63 set, a negative count.
        {"negative", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"eleven bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"unfinished", {0x80, 0x80}},
        // 2^62 records would overflow any byte count.
        {"huge", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40}},
        {"more than the blob", {0x05}},
    };
    // Each blob keeps valid parameters, one zero-filled record and a zero skip count, so only the
    // first count is at fault.
    for (const auto& c : counts) {
        Bytes blob = parameters;
        blob.insert(blob.end(), c.count.begin(), c.count.end());
        blob.insert(blob.end(), 20, 0); // one covariance record
        blob.push_back(0);              // no skipped records
        expectNotFound(blob, c.name);
    }

    // A negative second count.
    Bytes negativeSkipped = payloadBytes(1, 0);
    // The final 0x00 skip count is replaced by a ten-byte negative varint, so the first count
    // stays valid and only the second is damaged.
    negativeSkipped.pop_back();
    const Bytes negative{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    negativeSkipped.insert(negativeSkipped.end(), negative.begin(), negative.end());
    expectNotFound(negativeSkipped, "negative second count");
}
