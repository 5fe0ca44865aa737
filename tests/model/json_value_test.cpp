/*
 * Checks the in-memory JSON types without any parsing: an Object that keeps insertion order but
 * ignores it when compared, and a Value that holds one of several types. Lookups return a pointer,
 * so a missing key and a key whose value is null can be told apart.
 */
#include "model/json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace kiv::json {
namespace {

// Widens the characters one by one, which is correct here because the keys are pure ASCII.
std::u16string keyOf(int i) {
    const std::string s = "key" + std::to_string(i);
    return {s.begin(), s.end()};
}

TEST(JsonObject, KeepsInsertionOrderAndReplacesInPlace) {
    // The second "b" replaces the value in place, so the object holds b = 3 and then a = 2.
    Object o{{u"b", 1}, {u"a", 2}, {u"b", 3}};
    ASSERT_EQ(o.size(), 2u);
    o.set(u"c", u"x");
    o.set(u"a", nullptr);
    std::u16string order;
    for (const auto& [key, value] : o) {
        order += key;
    }
    EXPECT_EQ(order, u"bac");
    EXPECT_EQ(*o.find(u"b"), Value(3));
    EXPECT_TRUE(o.find(u"a")->isNull());  // present null
    EXPECT_EQ(o.find(u"missing"), nullptr);
    EXPECT_TRUE(o.erase(u"a"));
    EXPECT_FALSE(o.erase(u"a"));
    EXPECT_FALSE(o.contains(u"a"));
    EXPECT_EQ(o.size(), 2u);
}

TEST(JsonObject, EqualityIgnoresMemberOrder) {
    EXPECT_EQ(Value(Object{{u"a", 1}, {u"b", Array{true}}}),
              Value(Object{{u"b", Array{true}}, {u"a", 1}}));
    EXPECT_NE(Value(Object{{u"a", 1}}), Value(Object{{u"a", 1}, {u"b", 1}}));
    EXPECT_NE(Value(Object{{u"a", 1}, {u"b", 1}}), Value(Object{{u"a", 1}, {u"c", 1}}));
    EXPECT_NE(Value(Object{{u"a", 1}}), Value(Object{{u"a", 2}}));

    // Fifty members inserted in opposite orders must still compare equal, and one changed value
    // must be enough to make them differ.
    Object forward;
    Object backward;
    for (int i = 0; i < 50; ++i) {
        forward.set(keyOf(i), i);
        backward.set(keyOf(49 - i), 49 - i);
    }
    EXPECT_EQ(forward, backward);
    backward.set(keyOf(7), -1);
    EXPECT_NE(forward, backward);
}

TEST(JsonValue, TypesAccessorsAndEquality) {
    EXPECT_EQ(Value().type(), Type::Null);
    EXPECT_EQ(Value(false).type(), Type::Bool);
    EXPECT_EQ(Value(std::size_t{3}), Value(3.0));
    EXPECT_EQ(Value(std::int64_t{-4}).asNumber(), -4.0);
    EXPECT_TRUE(Value(u"s").isString());
    // Reading a value as the wrong type throws and converts nothing.
    EXPECT_THROW((void)Value(1).asString(), std::bad_variant_access);
    EXPECT_NE(Value(std::numeric_limits<double>::quiet_NaN()),
              Value(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_NE(Value(0), Value(false));
    EXPECT_NE(Value(nullptr), Value(Object{}));

    const Value v = Object{{u"n", nullptr}};
    ASSERT_NE(v.get(u"n"), nullptr);
    EXPECT_TRUE(v.get(u"n")->isNull());
    EXPECT_EQ(v.get(u"absent"), nullptr);
    // Calling get on something other than an object gives a null pointer, just like an absent key.
    EXPECT_EQ(Value(Array{1}).get(u"n"), nullptr);
}

}  // namespace
}  // namespace kiv::json
