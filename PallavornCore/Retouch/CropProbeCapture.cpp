/*
 * Parses a crop-probe text log into a CropProbeCapture. The text is split on every common line
 * break, empty lines are dropped, and each line loses everything up to its first ']'. The rest is
 * trimmed and split on spaces, and the first piece is a key that selects a field. Scalar keys
 * overwrite, so the last valid line wins. "G" lines append grid samples in order, while "LC" and
 * "L" lines fill two index-keyed landmark tables. The "LC" table is used only when it holds
 * exactly requiredPointCount entries, and the "L" table otherwise. Indices 0 upward are then
 * collected in order, and FaceLandmarks rejects any result of the wrong length.
 */
#include "PallavornCore/Retouch/CropProbeCapture.hpp"

#include "PallavornCore/Retouch/DecimalParsing.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/AsciiText.hpp"

#include <map>
#include <optional>
#include <string>

namespace pallavorn {

namespace {

// Line breaks: LF, VT, FF, CR (CR LF counts once) and, in UTF-8, NEL, LS and PS.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    // A line is kept only if it has characters, so consecutive breaks give no empty lines. For
    // "a\r\n\nb", only "a" and "b" come out.
    auto finishLine = [&](std::size_t breakLength) {
        if (at > start) {
            lines.push_back(text.substr(start, at - start));
        }
        at += breakLength;
        start = at;
    };
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Bytes past the end read as 0, which none of the multi-byte break checks match.
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        const auto third = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
        if (c == '\r' && next == '\n') {
            finishLine(2);
        } else if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            finishLine(1);
        } else if (c == 0xC2 && next == 0x85) {
            finishLine(2);
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            finishLine(3);
        } else {
            ++at;
        }
    }
    // Flushes text after the last break. With a break length of 0, at stays put and the loop is
    // already done.
    finishLine(0);
    return lines;
}

// Splits on the space character only, so a tab inside a line stays inside a piece. Runs of spaces
// give empty pieces, which are skipped, so "a  b" yields "a" and "b".
std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(' ', start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

std::uint8_t parseChannel(std::string_view piece) {
    const auto value = parseDecimalInt64(piece);
    // Values that cannot be parsed or fall outside 0 to 255 become 0, so "256" and "-1" both give
    // 0.
    return value && *value >= 0 && *value <= 255 ? static_cast<std::uint8_t>(*value) : 0;
}

using LandmarkTable = std::map<std::int64_t, glm::vec2>;

// The caller guarantees at least four pieces. A line with an unparsable field is skipped whole,
// and a repeated index overwrites the earlier point.
void recordLandmark(LandmarkTable& table, const std::vector<std::string_view>& pieces) {
    const auto index = parseDecimalInt64(pieces[1]);
    const auto x = parseFloat(pieces[2]);
    const auto y = parseFloat(pieces[3]);
    if (index && x && y) {
        table[*index] = glm::vec2(*x, *y);
    }
}

} // namespace

CropProbeCapture CropProbeCapture::parse(std::string_view text) {
    glm::ivec2 cropSize{0, 0};
    glm::vec2 textureScale{1, 1};
    float faceCenterMouthWeight = 0;
    LandmarkTable firstTable;
    LandmarkTable secondTable;
    std::vector<CropProbeGridSample> gridSamples;

    for (std::string_view line : splitLines(text)) {
        // Drops everything up to and including the first ']', wherever it sits, so "[log] cropSize
        // 10 20" becomes " cropSize 10 20".
        if (const auto bracket = line.find(']'); bracket != std::string_view::npos) {
            line.remove_prefix(bracket + 1);
        }
        const auto pieces = splitAtSpaces(foundation::trimmed(line, " \t"));
        if (pieces.empty()) {
            continue;
        }
        const std::string_view key = pieces[0];
        // Extra pieces after the needed ones are ignored. An unparsable value falls back to 0 (or
        // 1 for textureScale) instead of keeping an earlier line's value.
        if (key == "cropSize" && pieces.size() >= 3) {
            cropSize = {parseDecimalInt32(pieces[1]).value_or(0), parseDecimalInt32(pieces[2]).value_or(0)};
        } else if (key == "textureScale" && pieces.size() >= 3) {
            textureScale = {parseFloat(pieces[1]).value_or(1), parseFloat(pieces[2]).value_or(1)};
        } else if (key == "faceCenterMouthWeight" && pieces.size() >= 2) {
            faceCenterMouthWeight = parseFloat(pieces[1]).value_or(0);
        } else if (key == "LC" && pieces.size() >= 4) {
            recordLandmark(firstTable, pieces);
        } else if (key == "L" && pieces.size() >= 4) {
            recordLandmark(secondTable, pieces);
        } else if (key == "G" && pieces.size() >= 7) {
            gridSamples.push_back(CropProbeGridSample{
                {parseDecimalInt32(pieces[1]).value_or(0), parseDecimalInt32(pieces[2]).value_or(0)},
                {parseChannel(pieces[3]), parseChannel(pieces[4]), parseChannel(pieces[5]), parseChannel(pieces[6])},
            });
        }
    }

    // The "L" table is used even when it is empty or smaller than an incomplete "LC" table.
    const LandmarkTable& table = firstTable.size() == FaceLandmarks::requiredPointCount ? firstTable : secondTable;
    std::vector<glm::vec2> points;
    for (std::int64_t index = 0; index < static_cast<std::int64_t>(FaceLandmarks::requiredPointCount); ++index) {
        // A missing index leaves points short, and the FaceLandmarks constructor then throws
        // invalidLandmarkCount.
        if (const auto found = table.find(index); found != table.end()) {
            points.push_back(found->second);
        }
    }
    return CropProbeCapture{cropSize, textureScale, faceCenterMouthWeight,
                            FaceLandmarks(std::move(points), FaceLandmarkCoordinateSpace::normalized),
                            std::move(gridSamples)};
}

} // namespace pallavorn
