/*
 * Checks how loosely typed JSON becomes tidy records for entities, moods, activities, categories
 * and text analyses, and then one client call that returns such records. Raw JSON text goes in
 * through json(), is normalised, and lists are mostly compared as plain strings through names().
 * Bad entries are expected to be dropped or given a default without failing the whole list.
 * AiClient runs over FakeTransport, so the requests it sends can be counted and read back.
 */
#include "service/clients/records.h"
#include "fake_transport.h"
#include "run_sync.h"
#include "service/clients/ai_client.h"
#include "service/core/clock.h"
#include "service/core/russian_text.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::ScriptedReply;

// The brackets let a case pass any JSON value, since the text is parsed as a one-element array.
// Malformed text gives an empty array, and at(0) then returns an undefined value instead of
// failing here.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// A missing or non-text field becomes an empty string, so it shows up in the comparison instead of
// being skipped.
QStringList names(const QJsonArray& list, const char* field = "name") {
    QStringList out;
    for (const QJsonValue& v : list) out << v.toObject().value(QLatin1String(field)).toString();
    return out;
}

// e1 and e2 differ just in case and spacing, so they share a key and the first spelling stays,
// with its spaces tidied. e5 has a blank name and is dropped. Both X entries survive because their
// keys differ: a categoryId takes the place of the type in front of the name.
TEST(Entities, KeysNormaliseNamesAndSeparateCategories) {
    const QJsonArray list = normalizeEntities(json(R"([
        {"id":"e1","name":"  Война   и мир ","type":"book"},
        {"id":"e2","name":"война И  МИР","type":"book"},
        {"id":"e3","name":"X","type":"book","categoryId":"c1"},
        {"id":"e4","name":"X","type":"book"},
        {"id":"e5","name":"   ","type":"book"}])"));
    EXPECT_EQ(names(list), (QStringList{"Война и мир", "X", "X"}));
    EXPECT_EQ(entityKey(list[1].toObject()), "c1:x");
    EXPECT_EQ(entityKey(list[2].toObject()), "book:x");
    // Without an id the lookup goes by key, so lower-case x under book finds e4 and not e3, whose
    // key starts with c1.
    EXPECT_EQ(findEntity(list, QJsonObject{{"name", "x"}, {"type", "book"}})->value("id"), "e4");
    EXPECT_EQ(findEntity(list, QJsonObject{{"id", "e3"}})->value("id"), "e3");
}

// Plain code point order would put both capitalised words first and ё after every other lower-case
// letter. Here case has no weight and ё counts as е, so ёж precedes Ель because ж comes before л.
// lowerRu, in contrast, keeps ё as it is.
TEST(Entities, SortedWithRussianCollation) {
    EXPECT_EQ(
        names(sortEntities(json(R"([{"name":"ёж","type":"other"},{"name":"Яблоко","type":"other"},
        {"name":"арбуз","type":"other"},{"name":"Ель","type":"other"}])"))),
        (QStringList{"арбуз", "ёж", "Ель", "Яблоко"}));  // ё orders as е
    EXPECT_EQ(compareRuBase("Ёж", "еж"), 0);
    EXPECT_EQ(lowerRu("ЁЛКА"), "ёлка");
}

// An empty value means the input must be rejected; the label is then not looked at.
struct MoodCase {
    const char* input;
    std::optional<int> value;
    const char* label;
};

class MoodNormalising : public ::testing::TestWithParam<MoodCase> {};

// Rounding comes before labelling: 15.4 becomes 15 and is awful, 15.5 becomes 16 and is bad.
// Values are clamped to 0 and 100. A known label from the input is kept even when it disagrees
// with the number, as with good at 0, while an unknown one is replaced by the label for the value.
TEST_P(MoodNormalising, RoundsClampsAndLabels) {
    const MoodCase& c = GetParam();
    ManualScheduler clock(0);
    const auto mood = normalizeMood(json(c.input), clock);
    ASSERT_EQ(mood.has_value(), c.value.has_value()) << c.input;
    if (!mood) return;
    EXPECT_EQ(mood->value("value").toInt(), *c.value) << c.input;
    EXPECT_EQ(mood->value("label"), c.label) << c.input;
}

INSTANTIATE_TEST_SUITE_P(Records, MoodNormalising,
                         ::testing::Values(MoodCase{R"({"value":15.5})", 16, "bad"},
                                           MoodCase{R"({"value":15.4})", 15, "awful"},
                                           MoodCase{R"({"value":"50"})", std::nullopt, ""},
                                           MoodCase{"[1]", std::nullopt, ""},
                                           MoodCase{R"({"value":140,"label":"nope"})", 100,
                                                    "great"},
                                           MoodCase{R"({"value":-3,"label":"good"})", 0, "good"},
                                           MoodCase{R"({"value":60.5})", 61, "good"}));

TEST(Mood, ActivitiesAndRemarksAreCleaned) {
    ManualScheduler clock(0);
    const auto mood = normalizeMood(json(R"({"value":50,
        "currentActivities":[{"label":" Спорт "},{"label":"спорт","source":"custom"},{"label":"СПОРТ"},{"label":3},"x"],
        "currentNote":"  ", "plannedNote":" план "})"),
                                    clock);
    ASSERT_TRUE(mood);
    // Of five entries two remain. The absent planned list still comes out as an empty array, but a
    // blank note is left out entirely. The missing recordedAt is filled from the clock, which
    // stands at the epoch.
    EXPECT_EQ(mood->value("currentActivities").toArray().size(), 2);
    EXPECT_EQ(mood->value("plannedActivities").toArray().size(), 0);
    EXPECT_FALSE(mood->contains("currentNote"));
    EXPECT_EQ(mood->value("plannedNote"), "план");
    EXPECT_EQ(mood->value("recordedAt"), "1970-01-01T00:00:00.000Z");
}

// A bare string is accepted as an activity and gets the source custom. The second бег repeats the
// first, and the blank label and the number are dropped. Ordering then puts the higher usage count
// first: 7, then 1, then the entry that gave none.
TEST(MoodActivities, ReadOrderAndOffer) {
    const QJsonArray read = readMoodActivities(json(R"({"activities":[
        " Бег ", {"label":"бег","kind":"current"}, {"label":"Спорт","kind":"planned","source":"preset","usageCount":7},
        {"label":"","kind":"planned"}, {"label":"Ёлка","kind":"planned","usageCount":1}, 5]})"));
    EXPECT_EQ(names(read, "label"), (QStringList{"Бег", "Спорт", "Ёлка"}));
    EXPECT_EQ(read[0].toObject().value("source"), "custom");
    EXPECT_EQ(names(orderMoodActivities(read), "label"), (QStringList{"Спорт", "Ёлка", "Бег"}));

    const QJsonArray offered = offerActivities("planned", read);
    EXPECT_EQ(offered[0].toObject().value("label"), "Спорт");
    EXPECT_EQ(offered[0].toObject().value("source"), "preset");
    EXPECT_EQ(offered[1].toObject().value("label"), "Ёлка");
    // Three activities were read, yet the offer is just one longer than the presets.
    EXPECT_EQ(offered.size(), presetActivities("planned").size() + 1);
}

// The first record with an id wins, so dup is lost, and ids are trimmed before use. A type that is
// not known turns into other, and the text "true" does not count as a default flag. Defaults lead
// the order, which is why В precedes Б.
TEST(Categories, NormalisedAndOrdered) {
    const QJsonArray list = normalizeCategories(json(R"([{"id":"a","name":"Я","type":"note"},
        {"id":"a","name":"dup","type":"book"}, {"id":" b ","name":"Б","type":"book","isDefault":"true"},
        {"id":"c","name":"В","type":"person","isDefault":true}, {"id":"","name":"x"}, 3])"));
    EXPECT_EQ(names(list), (QStringList{"Я", "Б", "В"}));
    EXPECT_EQ(list[0].toObject().value("type"), "other");
    EXPECT_EQ(list[1].toObject().value("id"), "b");
    EXPECT_FALSE(list[1].toObject().value("isDefault").toBool());
    EXPECT_EQ(names(orderCategories(list)), (QStringList{"В", "Б", "Я"}));
    EXPECT_EQ(moodLabelOf(40), "bad");
}

// Place is not a known type and becomes other, so both spellings of Париж collapse into one
// entity. With neither a summary nor keywords there is no analysis at all.
TEST(Analysis, NormalisingDropsRepeatsAndUnknownTypes) {
    const auto analysis =
        normalizeAnalysis(json(R"({"summary":"  ", "keywords":["тема"," тема ","","другая",4],
        "suggestedEntities":[{"name":"Париж","type":"place"},{"name":"париж","type":"other"},{"name":" "}]})"));
    ASSERT_TRUE(analysis);
    EXPECT_TRUE(analysis->value("summary").isNull());
    EXPECT_EQ(analysis->value("keywords").toArray(), (QJsonArray{"тема", "другая"}));
    EXPECT_EQ(analysis->value("suggestedEntities").toArray().size(), 1);
    EXPECT_EQ(analysis->value("suggestedEntities").toArray()[0].toObject().value("type"), "other");
    EXPECT_FALSE(normalizeAnalysis(json(R"({"keywords":[],"summary":null})")));
}

TEST(Analysis, RunSkipsShortTextsAndFiltersSimilarNotes) {
    FakeTransport transport;
    AiClient ai(transport, Environment{});
    const auto none = testing::runSync(ai.runAnalysis("note-1", "", "слово", std::nullopt, {}, {}));
    EXPECT_FALSE(none.analysis);
    EXPECT_TRUE(transport.requests.empty());

    // The note itself, the linked note and the second a are filtered out, and the list stops at
    // five, which cuts f.
    transport.setHandler([](const Request& r) {
        if (r.url.endsWith("/ai/similar")) {
            return ScriptedReply::json(
                200, R"({"matches":[{"noteId":"note-1"},{"noteId":"a"},{"noteId":"linked"},
                {"noteId":"a"},{"noteId":"b"},{"noteId":"c"},{"noteId":"d"},{"noteId":"e"},{"noteId":"f"}]})");
        }
        return ScriptedReply::json(200, R"({"summary":"Итог"})");
    });
    const auto run = testing::runSync(
        ai.runAnalysis("note-1", " ", "Достаточно длинный текст", std::nullopt, {}, {"linked"}));
    EXPECT_EQ(run.analysis->value("summary"), "Итог");
    EXPECT_EQ(names(run.similar, "noteId"), (QStringList{"a", "b", "c", "d", "e"}));
    const QJsonObject sent = QJsonDocument::fromJson(*transport.requests[0].body).object();
    const QJsonObject asked = QJsonDocument::fromJson(*transport.requests[1].body).object();
    // The two requests may go out in either order, so the title is read from whichever one is not
    // the similarity search. A blank title is replaced before sending.
    EXPECT_EQ(transport.requests[0].url.endsWith("/ai/similar") ? asked.value("title")
                                                                : sent.value("title"),
              "Без названия");

    // A failed similarity search must cost only the similar list; runSync would rethrow if it
    // failed the run.
    transport.setHandler([](const Request& r) {
        return r.url.endsWith("/ai/similar") ? ScriptedReply::json(500, "")
                                             : ScriptedReply::json(200, R"({"summary":"s"})");
    });
    EXPECT_TRUE(testing::runSync(
                    ai.runAnalysis("note-1", "t", "Достаточно длинный текст", std::nullopt, {}, {}))
                    .similar.isEmpty());
}

}  // namespace
}  // namespace kiv::service
