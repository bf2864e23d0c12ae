// Typed values nested deeper than any settings document: refused without following them down.
#include "Glimsora/Account/FirestoreValues.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using nlohmann::json;

// `levels` maps, each the only field "inner" of the one around it, around a true.
json nestedMaps(int levels) {
    json value = {{"booleanValue", true}};
    for (int level = 0; level < levels; ++level) {
        // Moved, never copied: a copy would recurse as deep as the value goes.
        json map = json::object();
        map["mapValue"]["fields"]["inner"] = std::move(value);
        value = std::move(map);
    }
    return value;
}

// `levels` arrays, each holding the next.
json nestedArrays(int levels) {
    json value = json::array();
    for (int level = 0; level < levels; ++level) {
        json array = json::array();
        array.push_back(std::move(value));
        value = std::move(array);
    }
    return value;
}

TEST(FirestoreNestingMends, MapsUpToTheLimitConvertAndDeeperOnesAreRefused) {
    const json deepest = nestedMaps(firestore::maximumMapNesting);
    const auto converted = firestore::firestoreValueToJSON(&deepest);
    ASSERT_TRUE(converted.has_value());
    const json* inner = &*converted;
    for (int level = 0; level < firestore::maximumMapNesting; ++level) inner = &inner->at("inner");
    EXPECT_EQ(*inner, json(true));

    for (const int levels : {firestore::maximumMapNesting + 1, 20000}) {
        const json tooDeep = nestedMaps(levels);
        EXPECT_THROW(firestore::firestoreValueToJSON(&tooDeep), firestore::FirestoreNestingTooDeep) << levels;
    }
}

TEST(FirestoreNestingMends, AScalarTypeHoldingAnArrayOrObjectIsNoValue) {
    // Copying such content would follow its nesting all the way down.
    for (const char* type : {"stringValue", "timestampValue", "booleanValue", "integerValue", "doubleValue"}) {
        json value = json::object();
        value[type] = nestedArrays(20000);
        EXPECT_EQ(firestore::firestoreValueToJSON(&value), std::nullopt) << type;
        const json object = {{type, {{"a", 1}}}};
        EXPECT_EQ(firestore::firestoreValueToJSON(&object), std::nullopt) << type;
    }
}

} // namespace
} // namespace glimsora
