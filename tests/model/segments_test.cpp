// Inline segments: normal form and the five operations.

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

using namespace kiv::test;

// Pairs an operation with its wanted result. The call sits in a function so that it runs inside
// the test body rather than while the suite is being registered, which ties a throw to its own
// case.
struct SegCase {
    // Becomes the suffix of the GoogleTest test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    std::string name;
    std::function<Segments()> run;
    // Must itself be written in normal form: it is compared as given, and the result has to pass
    // isNormalized as well.
    Segments expected;
};

class SegmentOps : public ::testing::TestWithParam<SegCase> {};

TEST_P(SegmentOps, GiveTheNormalisedResult) {
    const Segments result = GetParam().run();
    EXPECT_EQ(json::stringify(segmentsToJson(result)),
              json::stringify(segmentsToJson(GetParam().expected)));
    // Checked apart from the text, because two lists that broke the normal form in the same way
    // would still compare equal.
    EXPECT_TRUE(isNormalized(result));
}

const Mark kBold = mk("bold");

// An empty result is one empty segment without marks, not an empty list, and any marks on it are
// dropped. Offsets past the end are cut to the text: inserting at 9 into "ab" appends, and
// deleting 0 to 5 empties it.
INSTANTIATE_TEST_SUITE_P(
    Segments, SegmentOps,
    ::testing::Values(
        SegCase{"normalizeEmptyList", [] { return normalizeSegments({}); }, {s(u"")}},
        SegCase{
            "normalizeMarkedEmpty", [] { return normalizeSegments({s(u"", {"bold"})}); }, {s(u"")}},
        SegCase{"normalizeJoinsAcrossEmpty",
                [] {
                    // The empty italic run has to go before neighbours are compared; only then do
                    // the two bold runs touch and join as "ab".
                    return normalizeSegments(
                        {s(u"a", {"bold"}), s(u"", {"italic"}), s(u"b", {"bold"})});
                },
                {s(u"ab", {"bold"})}},
        SegCase{"markOrderMatters",
                [] {
                    return normalizeSegments(
                        {s(u"a", {"bold", "italic"}), s(u"b", {"italic", "bold"})});
                },
                {s(u"a", {"bold", "italic"}), s(u"b", {"italic", "bold"})}},
        SegCase{"noAttrsDiffersFromEmptyAttrs",
                [] {
                    return normalizeSegments({s(u"a", {"bold"}), sm(u"b", {mk("bold", {})})});
                },
                {s(u"a", {"bold"}), sm(u"b", {mk("bold", {})})}},
        SegCase{"insertAtBoundaryFollowsLeft",
                [] {
                    // Offset 1 is both the end of the bold "a" and the start of "b". No marks are
                    // passed, and the "x" comes out plain and joins "b" instead of turning bold.
                    return insertIntoSegments({s(u"a", {"bold"}), s(u"b")}, 1, u"x");
                },
                {s(u"a", {"bold"}), s(u"xb")}},
        SegCase{"insertInsideSplits",
                [] { return insertIntoSegments({s(u"ab")}, 1, u"x", {kBold}); },
                {s(u"a"), s(u"x", {"bold"}), s(u"b")}},
        SegCase{"insertPastEndAppends",
                [] { return insertIntoSegments({s(u"ab")}, 9, u"x"); },
                {s(u"abx")}},
        SegCase{"insertIntoEmpty",
                [] { return insertIntoSegments({s(u"")}, 0, u"x", {kBold}); },
                {s(u"x", {"bold"})}},
        SegCase{"deleteAcrossSegmentsMerges",
                [] {
                    // The runs cover 0-2, 2-3 and 3-5, so deleting 1 to 4 leaves "a" and "e",
                    // which are both plain and become one segment.
                    return deleteFromSegments({s(u"ab"), s(u"c", {"bold"}), s(u"de")}, 1, 4);
                },
                {s(u"ae")}},
        SegCase{
            "deleteAll", [] { return deleteFromSegments({s(u"ab", {"bold"})}, 0, 5); }, {s(u"")}},
        SegCase{"addMarkMiddle",
                [] { return addMarkToSegments({s(u"abcd")}, 1, 3, kBold); },
                {s(u"a"), s(u"bc", {"bold"}), s(u"d")}},
        SegCase{"addMarkKeepsExistingAttrs",
                [] {
                    // A mark of the same type is already there, so the old noteId "1" stays and
                    // "2" is ignored.
                    return addMarkToSegments(
                        {sm(u"ab", {mk("noteLink", attrs({{u"noteId", u"1"}}))})}, 0, 2,
                        mk("noteLink", attrs({{u"noteId", u"2"}})));
                },
                {sm(u"ab", {mk("noteLink", attrs({{u"noteId", u"1"}}))})}},
        SegCase{"addMarkAppendsAtEnd",
                [] { return addMarkToSegments({s(u"ab", {"italic"})}, 0, 2, kBold); },
                {s(u"ab", {"italic", "bold"})}},
        SegCase{"removeMarkPart",
                [] {
                    return removeMarkFromSegments({s(u"abc", {"bold", "italic"})}, 1, 2, "bold");
                },
                {s(u"a", {"bold", "italic"}), s(u"b", {"italic"}), s(u"c", {"bold", "italic"})}},
        SegCase{"splitAtStartLeft", [] { return splitSegments({s(u"abc")}, 0).first; }, {s(u"")}},
        SegCase{
            "splitAtStartRight", [] { return splitSegments({s(u"abc")}, 0).second; }, {s(u"abc")}},
        SegCase{"splitAtEndRight", [] { return splitSegments({s(u"abc")}, 3).second; }, {s(u"")}},
        SegCase{"splitInsideKeepsMarks",
                [] { return splitSegments({s(u"ab", {"bold"}), s(u"cd")}, 1).second; },
                {s(u"b", {"bold"}), s(u"cd")}}),
    [](const auto& info) { return info.param.name; });

TEST(Segments, SliceKeepsMarksOfTheCoveredRuns) {
    // Offsets 1 to 3 take the last character of the first run and the first of the second; the end
    // offset is excluded.
    const Segments slice = sliceSegments({s(u"ab", {"bold"}), s(u"cd")}, 1, 3);
    EXPECT_EQ(json::stringify(segmentsToJson(slice)),
              json::stringify(segmentsToJson({s(u"b", {"bold"}), s(u"c")})));
}

TEST(Segments, MarksEqualComparesAttributesInOrder) {
    // The two marks hold the same pairs in a different order, which is enough to make them
    // unequal.
    const Mark ab = mk("link", attrs({{u"a", 1}, {u"b", 2}}));
    const Mark ba = mk("link", attrs({{u"b", 2}, {u"a", 1}}));
    EXPECT_TRUE(marksEqual({ab}, {ab}));
    EXPECT_FALSE(marksEqual({ab}, {ba}));
    EXPECT_FALSE(marksEqual({mk("bold")}, {mk("bold", {})}));
}

}  // namespace
}  // namespace kiv
