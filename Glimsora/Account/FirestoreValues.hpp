#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace glimsora::firestore {

// The settings record as the document store's typed values: {"mapValue": {"fields": {...}}} with
// "schemaVersion", "source", "lookPreset" and "filter"; the record's updatedAt is left out (the
// document keeps its own).
nlohmann::json firestoreValue(const VcamControlSettings& settings);
// The thirteen filter values as one "mapValue".
nlohmann::json firestoreValue(const FilterSettings& filter);

// One typed value as plain JSON; nothing for a value that is missing, not an object, of a type
// this reader does not know (arrays, references, bytes...) or an empty map. Inside a map such
// values become null.
std::optional<nlohmann::json> firestoreValueToJSON(const nlohmann::json* value);

} // namespace glimsora::firestore
