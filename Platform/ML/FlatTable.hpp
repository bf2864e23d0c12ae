#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ml {

class FlatTable;

// A flatbuffer read with the library's low-level access, without generated code: every field is
// checked against the buffer's bounds as it is read, so that a damaged or hostile file fails with
// MLModelError instead of reading outside its bytes. The bytes must outlive the reader, and the
// reader every table read from it.
class FlatBufferReader {
public:
    explicit FlatBufferReader(std::span<const std::uint8_t> bytes);
    FlatBufferReader(const FlatBufferReader&) = delete;
    FlatBufferReader& operator=(const FlatBufferReader&) = delete;

    FlatTable root();

private:
    friend class FlatTable;
    std::span<const std::uint8_t> bytes_;
    flatbuffers::Verifier verifier_;
};

// One table of a FlatBufferReader's buffer. Fields are named by the schema's field ids (0 for the
// first field); absent fields read as the default, empty or nothing.
class FlatTable {
public:
    bool has(int field) const;

    template <typename T>
    T scalar(int field, T defaultValue) const {
        const auto offset = fieldOffset(field);
        if (!table_->VerifyField<T>(reader_->verifier_, offset, sizeof(T))) {
            fail("a scalar field");
        }
        return table_->GetField<T>(offset, defaultValue);
    }

    std::optional<FlatTable> table(int field) const;
    std::string string(int field) const;
    std::vector<FlatTable> tables(int field) const;

    // A vector of scalars, empty when absent.
    template <typename T>
    std::span<const T> vector(int field) const {
        const auto* data = vectorOf(field, sizeof(T));
        if (data == nullptr) {
            return {};
        }
        return {reinterpret_cast<const T*>(data->Data()), data->size()};
    }

    [[noreturn]] static void fail(const char* what);

private:
    friend class FlatBufferReader;
    FlatTable(FlatBufferReader* reader, const flatbuffers::Table* table);
    static flatbuffers::voffset_t fieldOffset(int field);
    const flatbuffers::Vector<std::uint8_t>* vectorOf(int field, std::size_t elementSize) const;

    FlatBufferReader* reader_;
    const flatbuffers::Table* table_;
};

} // namespace ml
