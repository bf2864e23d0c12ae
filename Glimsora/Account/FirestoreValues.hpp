#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace glimsora::firestore {

// The settings record as the document store's typed values: {"mapValue": {"fields": {...}}} with
// "schemaVersion", "source", "lookPreset" and "filter"; the record's updatedAt is left out (the
// document keeps its own).
nlohmann::json firestoreValue(const VcamControlSettings& settings);
// The thirteen filter values as one "mapValue".
nlohmann::json firestoreValue(const FilterSettings& filter);

// Maps inside maps deeper than this are refused. The settings document nests three; each level
// costs the converter a frame of recursion, so a hostile document must not choose their number.
inline constexpr int maximumMapNesting = 32;

// A value whose maps nest deeper than maximumMapNesting.
class FirestoreNestingTooDeep : public std::runtime_error {
public:
    FirestoreNestingTooDeep();
};

// One typed value as plain JSON; nothing for a value that is missing, not an object, of a type
// this reader does not know (arrays, references, bytes...), an empty map, or a scalar type whose
// content is an array or an object. Inside a map such
// values become null. Throws FirestoreNestingTooDeep rather than follow maps nested too deeply.
std::optional<nlohmann::json> firestoreValueToJSON(const nlohmann::json* value);

} // namespace glimsora::firestore
