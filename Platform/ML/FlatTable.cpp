/*
 * Reads FlatBuffers tables on demand, verifying each piece as it is reached instead of verifying
 * the whole buffer up front. FlatBufferReader holds the byte span and a single verifier. root and
 * every FlatTable accessor check the offset, table, string or vector they touch through that
 * shared verifier, so the table limit counts across the entire read. Every failed check throws
 * MLModelError with the invalidPackage code through fail.
 */
#include "Platform/ML/FlatTable.hpp"

#include "Platform/ML/MLModelError.hpp"

namespace ml {

namespace {

flatbuffers::Verifier::Options verifierOptions() {
    flatbuffers::Verifier::Options options;
    // The depth stays low because each FlatTable constructor ends its table at once. max_tables
    // caps the total number of tables verified over the reader's life.
    options.max_depth = 64;
    options.max_tables = 10'000'000;
    options.check_alignment = true;
    return options;
}

std::span<const std::uint8_t> checkedSize(std::span<const std::uint8_t> bytes) {
    // The buffer must hold at least the root offset plus one more word, and stay under the
    // format's size limit.
    if (bytes.size() < 2 * sizeof(flatbuffers::uoffset_t) || bytes.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        FlatTable::fail("file size");
    }
    return bytes;
}

} // namespace

FlatBufferReader::FlatBufferReader(std::span<const std::uint8_t> bytes)
    : bytes_(checkedSize(bytes)), verifier_(bytes_.data(), bytes_.size(), verifierOptions()) {}

FlatTable FlatBufferReader::root() {
    // The root offset at byte 0 is relative to the buffer start; VerifyOffset returns 0 when it is
    // out of range.
    const auto offset = verifier_.VerifyOffset(0);
    if (offset == 0) {
        FlatTable::fail("root offset");
    }
    return FlatTable(this, reinterpret_cast<const flatbuffers::Table*>(bytes_.data() + offset));
}

FlatTable::FlatTable(FlatBufferReader* reader, const flatbuffers::Table* table) : reader_(reader), table_(table) {
    if (!table_->VerifyTableStart(reader_->verifier_)) {
        fail("table");
    }
    // Tables are read one at a time, never recursively: only the table count matters.
    reader_->verifier_.EndTable();
}

// Vtable slots follow the two 16-bit header entries: field 0 is at 4, and field 3 at 10.
flatbuffers::voffset_t FlatTable::fieldOffset(int field) {
    return static_cast<flatbuffers::voffset_t>(4 + 2 * field);
}

bool FlatTable::has(int field) const { return table_->CheckField(fieldOffset(field)); }

// An absent field gives nullopt, while a present but bad offset throws.
std::optional<FlatTable> FlatTable::table(int field) const {
    const auto offset = fieldOffset(field);
    if (!table_->VerifyOffset(reader_->verifier_, offset)) {
        fail("table offset");
    }
    const auto* child = table_->GetPointer<const flatbuffers::Table*>(offset);
    if (child == nullptr) {
        return std::nullopt;
    }
    return FlatTable(reader_, child);
}

std::string FlatTable::string(int field) const {
    const auto offset = fieldOffset(field);
    if (!table_->VerifyOffset(reader_->verifier_, offset)) {
        fail("string offset");
    }
    const auto* text = table_->GetPointer<const flatbuffers::String*>(offset);
    if (text == nullptr) {
        // An absent string reads the same as an empty one.
        return {};
    }
    if (!reader_->verifier_.VerifyString(text)) {
        fail("string");
    }
    return text->str();
}

// Returns the vector as raw bytes for callers to reinterpret by elementSize; null means the field
// is absent.
const flatbuffers::Vector<std::uint8_t>* FlatTable::vectorOf(int field, std::size_t elementSize) const {
    const auto offset = fieldOffset(field);
    if (!table_->VerifyOffset(reader_->verifier_, offset)) {
        fail("vector offset");
    }
    const auto* vector = table_->GetPointer<const flatbuffers::Vector<std::uint8_t>*>(offset);
    if (vector == nullptr) {
        return nullptr;
    }
    if (!reader_->verifier_.VerifyVectorOrString(reinterpret_cast<const std::uint8_t*>(vector), elementSize)) {
        fail("vector");
    }
    // Elements are read in place, so they must be aligned for their type.
    if (reinterpret_cast<std::uintptr_t>(vector->Data()) % elementSize != 0) {
        fail("vector alignment");
    }
    return vector;
}

std::vector<FlatTable> FlatTable::tables(int field) const {
    // A vector of tables holds 32-bit offsets, each relative to its own slot.
    const auto* slots = vectorOf(field, sizeof(flatbuffers::uoffset_t));
    std::vector<FlatTable> result;
    if (slots == nullptr) {
        return result;
    }
    const auto count = slots->size();
    result.reserve(count);
    for (flatbuffers::uoffset_t i = 0; i < count; ++i) {
        const std::uint8_t* slot = slots->Data() + i * sizeof(flatbuffers::uoffset_t);
        // Returns the slot's verified offset, or 0 when it is out of range.
        const auto target = reader_->verifier_.VerifyOffset(slot, 0);
        if (target == 0) {
            fail("table offset");
        }
        result.push_back(FlatTable(reader_, reinterpret_cast<const flatbuffers::Table*>(slot + target)));
    }
    return result;
}

void FlatTable::fail(const char* what) {
    throw MLModelError(MLModelError::Code::invalidPackage, std::string("The model file is damaged: bad ") + what + ".");
}

} // namespace ml
