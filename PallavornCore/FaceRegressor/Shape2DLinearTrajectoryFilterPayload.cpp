/*
 * Finds filter parameters and a covariance template inside a byte blob by trying each offset in
 * turn until one candidate passes every check of the layout. A candidate is read as six
 * little-endian doubles, then a varint record count, then that many 20-byte records whose first
 * three floats are kept, then a varint count of 8-byte records that must end exactly at the blob's
 * end. Every read is bounded by a check made before it, so a failed candidate only moves the scan
 * on to the next offset.
 */
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilterPayload.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <optional>

namespace pallavorn {

namespace {

// Six 8-byte doubles, one per parameter.
constexpr std::size_t parameterBytes = 48;
// Three 4-byte floats are read from each record, and its last 8 bytes are skipped.
constexpr std::uint64_t covarianceRecordBytes = 20;
constexpr std::uint64_t skippedRecordBytes = 8;

// Assembles sizeof(Unsigned) bytes with the low byte first and no bounds check, so callers must
// know the bytes exist.
template <typename Unsigned>
Unsigned readLittleEndian(std::span<const std::uint8_t> blob, std::size_t position) {
    Unsigned value = 0;
    for (std::size_t k = 0; k < sizeof(Unsigned); ++k) {
        value |= static_cast<Unsigned>(blob[position + k]) << (8 * k);
    }
    return value;
}

struct Varint {
    std::int64_t value = 0; // bits beyond 63 are lost, so a ten-byte value can be negative
    std::size_t end = 0;    // the position after its last byte
};

// An unsigned LEB128 number of at most ten bytes, or nothing when it runs past the blob or its
// tenth byte still says more follow.
std::optional<Varint> readVarint(std::span<const std::uint8_t> blob, std::size_t position) {
    std::uint64_t value = 0;
    for (unsigned index = 0; index < 10; ++index) {
        if (position + index >= blob.size()) {
            return std::nullopt;
        }
        const std::uint8_t byte = blob[position + index];
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * index);
        if ((byte & 0x80) == 0) {
            return Varint{static_cast<std::int64_t>(value), position + index + 1};
        }
    }
    return std::nullopt;
}

std::optional<Shape2DLinearTrajectoryFilterPayload> payloadAt(std::span<const std::uint8_t> blob, std::size_t offset) {
    const std::size_t size = blob.size();
    // The parse loop keeps offset below size, so this subtraction cannot wrap.
    if (size - offset < parameterBytes) {
        return std::nullopt;
    }
    std::array<float, 6> numbers{};
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const auto value = std::bit_cast<double>(readLittleEndian<std::uint64_t>(blob, offset + 8 * k));
        // Rejects NaN, infinities and magnitudes of a million or more before narrowing to float.
        if (!std::isfinite(value) || std::fabs(value) >= 1000000) {
            return std::nullopt;
        }
        numbers[k] = static_cast<float>(value);
    }

    const auto recordCount = readVarint(blob, offset + parameterBytes);
    // Comparing against the room left divided by 20 avoids overflowing count × 20. For example,
    // with 70 bytes and the count ending at 49, (70 − 49) / 20 = 1 record fits. A count of zero is
    // refused, and so is a negative one from a ten-byte varint.
    if (!recordCount || recordCount->value < 1 ||
        static_cast<std::uint64_t>(recordCount->value) > (size - recordCount->end) / covarianceRecordBytes) {
        return std::nullopt;
    }
    const std::size_t recordsEnd =
        recordCount->end + static_cast<std::size_t>(recordCount->value) * covarianceRecordBytes;

    const auto skippedCount = readVarint(blob, recordsEnd);
    const std::size_t remaining = skippedCount ? size - skippedCount->end : 0;
    // The trailing records must fill the rest of the blob exactly; with a count of 0 the varint
    // itself must be the last byte. A candidate that has any other data after it is rejected.
    if (!skippedCount || skippedCount->value < 0 || remaining % skippedRecordBytes != 0 ||
        remaining / skippedRecordBytes != static_cast<std::uint64_t>(skippedCount->value)) {
        return std::nullopt;
    }

    Shape2DLinearTrajectoryFilterPayload payload;
    // The narrowed values fill the fields in declaration order: alphaHighMargin, alphaLowMargin,
    // distanceLimit, distanceScale, globalDistanceBlend, stateScale.
    payload.parameters = {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    payload.covarianceRecords.reserve(static_cast<std::size_t>(recordCount->value));
    for (std::size_t position = recordCount->end; position < recordsEnd; position += covarianceRecordBytes) {
        // The three floats fill covarianceXY, varianceX and varianceY in that order and are not
        // checked for finiteness.
        payload.covarianceRecords.push_back({
            std::bit_cast<float>(readLittleEndian<std::uint32_t>(blob, position)),
            std::bit_cast<float>(readLittleEndian<std::uint32_t>(blob, position + 4)),
            std::bit_cast<float>(readLittleEndian<std::uint32_t>(blob, position + 8)),
        });
    }
    return payload;
}

} // namespace

Shape2DLinearTrajectoryFilterPayload Shape2DLinearTrajectoryFilterPayload::parse(std::span<const std::uint8_t> blob) {
    // The lowest matching offset wins, so a candidate that parses earlier in the blob shadows any
    // later one.
    for (std::size_t offset = 0; offset < blob.size(); ++offset) {
        if (auto payload = payloadAt(blob, offset)) {
            return std::move(*payload);
        }
    }
    throw FaceRegressorDenoiserError::payloadNotFound();
}

} // namespace pallavorn
