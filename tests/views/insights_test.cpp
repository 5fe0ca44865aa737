// The note's details with the AI run, and the similar-note hint, over the composition root, an
// in-memory service and a fake clock.

#include "harness.h"
#include "model/document/queries.h"
#include "views/services/note_details.h"
#include "views/services/notes_workspace_controller.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kiv::views {
namespace {

using testing::docWith;
using testing::Harness;
using testing::settle;

// 55 characters, so it clears the 40 the hint needs before it searches.
const QString kLong = QStringLiteral("Вечером читал книгу и долго думал о её героях и о себе.");

// Each test starts signed in, with two notes on the service and the first one open and unedited.
// The fake clock has not moved since sign-in, so delayed work such as the hint's search is still
// pending when the test body begins.
class InsightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.signIn();
        // storeNote uses the title as the content too, so this sentence is also the text that gets
        // analysed.
        h.storeNote("note-aaaa0001", kLong, "2026-01-01T00:00:01.000Z");
        h.storeNote("note-bbbb0002", "Другая заметка о книгах и о вечерах с ними.",
                    "2026-01-02T00:00:01.000Z");
        controller = std::make_unique<NotesWorkspaceController>();
        // The notes are on the service before the controller gets its services, and the loop is
        // settled before a note is selected, so the selection finds a loaded list.
        controller->setServices(h.services.get());
        settle();
        controller->handleSelectNote("note-aaaa0001");
        settle();
        ASSERT_EQ(ws().activeNoteId(), "note-aaaa0001");
    }
    NotesWorkspace& ws() { return *controller->workspace(); }
    NoteInsights& insights() { return *controller->insights(); }
    SimilarNoteHintController& hint() { return *controller->similarHint(); }
    // Replaces the whole document instead of appending, so a test that types on has to repeat the
    // earlier text.
    void type(const QStringList& paragraphs) {
        ws().updateDocument(docWith(ws().activeNoteId(), paragraphs));
    }
    int posts(const char* path) const { return h.server.count("POST", path); }
    /// Index in the request log of the first request of `method` to a path starting with `prefix`.
    int firstIndex(const QByteArray& method, const QString& prefix) const {
        for (std::size_t i = 0; i < h.server.seen.size(); ++i)
            if (h.server.seen[i].method == method && h.server.seen[i].path.startsWith(prefix))
                return static_cast<int>(i);
        // Being below every real index, -1 would pass a "comes before" check, so callers must know
        // that the request was made.
        return -1;
    }

    // Declared before the controller so that it is destroyed after it: the controller points into
    // the services that the harness owns.
    Harness h;
    std::unique_ptr<NotesWorkspaceController> controller;
};

TEST_F(InsightsTest, OpeningTheDetailsAnalysesOnceAndReopeningShowsTheSameResult) {
    EXPECT_FALSE(insights().aiInsightsRequested());
    insights().openDetails();
    settle();
    EXPECT_TRUE(insights().detailsOpen());
    EXPECT_EQ(posts("/ai/analyze"), 1);
    // This search belongs to the run. The hint's own search waits 800 ms, and the clock stands
    // still in this test.
    EXPECT_EQ(posts("/ai/similar"), 1);
    EXPECT_FALSE(insights().aiLoading());
    EXPECT_EQ(insights().analysis().value("summary"), "Кратко о заметке");
    EXPECT_EQ(insights().statusText(), "");

    insights().closeDetails();
    insights().openDetails();
    settle();
    EXPECT_EQ(posts("/ai/analyze"), 1) << "a finished run is not repeated";
    EXPECT_EQ(insights().analysis().value("summary"), "Кратко о заметке");
}

TEST_F(InsightsTest, UnsavedEditIsSavedBeforeTheAnalysisSendsTheSavedText) {
    type({kLong + " И ещё одна мысль."});
    // Set before the details open, so the save that the opening asks for is the one that gets
    // parked. No time passes, so a delayed save cannot be mistaken for it.
    h.server.holdSaves = true;
    insights().openDetails();
    settle();
    EXPECT_EQ(h.server.heldSaves(), 1);
    EXPECT_EQ(posts("/ai/analyze"), 0) << "the analysis waits for the save";
    EXPECT_TRUE(insights().aiLoading());
    h.server.releaseSave();
    settle();
    ASSERT_EQ(posts("/ai/analyze"), 1);
    // Both requests are known to be in the log: the save was held above, and the analysis has just
    // been asserted.
    EXPECT_LT(firstIndex("PUT", "/notes/"), firstIndex("POST", "/ai/analyze"));
    const int at = firstIndex("POST", "/ai/analyze");
    EXPECT_TRUE(h.server.seen[at].body.value("text").toString().endsWith("И ещё одна мысль."));
    EXPECT_FALSE(ws().isDirty());
}

TEST_F(InsightsTest, FailedRunShowsTheMessageAndTheNextOpeningRetries) {
    // A single status, so the first run fails and the second opening reaches the normal answer.
    h.server.failures["POST /ai/analyze"] = {503};
    insights().openDetails();
    settle();
    EXPECT_EQ(insights().aiError(), "Service unavailable");
    EXPECT_EQ(insights().statusText(), "Service unavailable");
    insights().closeDetails();
    insights().openDetails();
    settle();
    // The failed attempt counts as well, because requests are logged before a failure is picked.
    EXPECT_EQ(posts("/ai/analyze"), 2);
    EXPECT_EQ(insights().aiError(), "");
    EXPECT_EQ(insights().analysis().value("summary"), "Кратко о заметке");
}

TEST_F(InsightsTest, SwitchingNotesDuringARunCancelsItWithoutAnError) {
    type({kLong + " Правка."});
    h.server.holdSaves = true;
    insights().openDetails();
    settle();
    ASSERT_TRUE(insights().aiLoading());
    controller->handleSelectNote("note-bbbb0002");
    settle();
    // holdSaves stays on, so a save sent after a release is parked in turn; the loop goes on until
    // none is left.
    while (h.server.heldSaves() > 0) {
        h.server.releaseSave();
        settle();
    }
    ASSERT_EQ(ws().activeNoteId(), "note-bbbb0002");
    // The run was still waiting for its save when the note changed. Letting that save through
    // afterwards must not start the analysis for a note that is no longer open.
    EXPECT_EQ(posts("/ai/analyze"), 0);
    EXPECT_FALSE(insights().aiLoading());
    EXPECT_FALSE(insights().aiInsightsRequested());
    EXPECT_FALSE(insights().detailsOpen());
    EXPECT_EQ(insights().aiError(), "");
}

TEST_F(InsightsTest, ShortNoteIsNotAnalysedAndReadsEmpty) {
    type({"Кот"});
    insights().openDetails();
    settle();
    EXPECT_EQ(posts("/ai/analyze"), 0);
    // A note too short to analyse shows the placeholder for an empty result, not an error.
    EXPECT_EQ(insights().statusText(), "AI-инсайты пока пустые.");
}

TEST_F(InsightsTest, CountsAndSessionLength) {
    type({"  один два  ", "три"});
    EXPECT_EQ(insights().wordsValue(), "3");
    EXPECT_EQ(insights().wordsLabel(), "слова");
    // Spaces count and the paragraph break does not: 12 characters in the first line and 3 in the
    // second. The surrounding spaces add no words, which leaves three.
    EXPECT_EQ(insights().charactersValue(), "15");
    // At 150 words in 45 seconds, three words take 0.9 seconds, shown as one.
    EXPECT_EQ(insights().readingText(), "1 сек");
    insights().openDetails();
    // 7200 seconds make two full hours, and the zero minutes are left out.
    h.advance(7200 * 1000);
    EXPECT_EQ(insights().sessionText(), "2 ч");
}

/// The entities of note `id` as the service stored them in the note's content.
QJsonArray storedEntities(const testing::FakeNotesService& server, const QString& id) {
    // An empty result has several causes: an unknown note, content without entities, or content
    // that is not JSON, such as the plain title storeNote puts there.
    const auto it = server.notes.find(id);
    if (it == server.notes.end()) return {};
    return QJsonDocument::fromJson(it->second.content.toUtf8())
        .object()
        .value("entities")
        .toArray();
}

// Joins type and name, so one comparison checks the kind, the name and the order of the links.
QStringList names(const QJsonArray& entities) {
    QStringList out;
    for (const QJsonValue& e : entities)
        out << e.toObject().value("type").toString() + ":" + e.toObject().value("name").toString();
    return out;
}

// Reads the cards as the details offer them, after known entities were dropped, not the raw list
// from the service.
QStringList suggestionNames(const QVariantMap& analysis) {
    QStringList out;
    for (const QVariant& v : analysis.value("suggestions").toList())
        out << v.toMap().value("name").toString();
    return out;
}

TEST_F(InsightsTest, AddingASuggestedEntityLinksItStoresItAndItsCardGoes) {
    h.server.analysis = QJsonObject{
        {"summary", "Кратко о заметке"},
        {"suggestedEntities",
         QJsonArray{QJsonObject{{"name", "Анна"}, {"type", "person"}, {"reason", "упомянута"}},
                    QJsonObject{{"name", "дом"}, {"type", "other"}},
                    QJsonObject{{"name", "KIV"}, {"type", "project"}}}}};
    // Linked before the run and spelled with a capital, while the service suggests "дом". The
    // suggestion must still be recognised as the same entity.
    ASSERT_TRUE(ws().addEntityLink(QJsonObject{{"name", "Дом"}, {"type", "other"}}));
    insights().openDetails();
    settle();
    ASSERT_EQ(suggestionNames(insights().analysis()), (QStringList{"Анна", "KIV"}))
        << "an entity the note already has is not offered";

    // The key is read from the card, so the test does not depend on how keys are put together.
    const QString anna =
        insights().analysis().value("suggestions").toList().first().toMap().value("key").toString();
    // A key that matches no card is refused and must leave the cards and links alone.
    EXPECT_FALSE(insights().addSuggestion("person:никто"));
    ASSERT_TRUE(insights().addSuggestion(anna));
    // Checked without settling: the card goes and the link appears within the call itself.
    EXPECT_EQ(suggestionNames(insights().analysis()), (QStringList{"KIV"}));
    EXPECT_EQ(names(ws().activeEntities()), (QStringList{"other:Дом", "person:Анна"}));
    EXPECT_FALSE(insights().addSuggestion(anna)) << "an added card cannot be added twice";
    settle();
    EXPECT_TRUE(names(h.server.entities).contains("person:Анна")) << "the catalogue keeps it";
    // The catalogue was stored without any time passing, but the note's content needs its delayed
    // save, for which 600 ms are enough.
    h.advance(600);
    EXPECT_EQ(names(storedEntities(h.server, "note-aaaa0001")),
              (QStringList{"other:Дом", "person:Анна"}));
}

TEST_F(InsightsTest, LinkingASimilarNoteOfTheRunLinksItAndRemovesItsRow) {
    // The second match has a blank title and names a note the service does not hold; neither may
    // stop it from being linked.
    h.server.similarMatches = QJsonArray{
        QJsonObject{{"noteId", "note-bbbb0002"}, {"title", "Другая"}, {"similarity", 0.8}},
        QJsonObject{{"noteId", "note-cccc0003"}, {"title", "  "}, {"similarity", 0.6}}};
    insights().openDetails();
    settle();
    ASSERT_EQ(insights().relatedNotes().size(), 2);
    EXPECT_FALSE(insights().linkRelated("note-none"));
    ASSERT_TRUE(insights().linkRelated("note-bbbb0002"));
    // A blank title is linked the way the row shows it instead of being refused.
    ASSERT_TRUE(insights().linkRelated("note-cccc0003"));
    EXPECT_TRUE(insights().relatedNotes().isEmpty());
    EXPECT_EQ(names(ws().activeEntities()), (QStringList{"note:Другая", "note:Без названия"}));
    // The link keeps the id of the matched note, so it points to that note and not just to its
    // title.
    EXPECT_EQ(ws().activeEntities().first().toObject().value("id"), "note-bbbb0002");
    EXPECT_EQ(insights().linkedNotes().size(), 2);
    EXPECT_TRUE(h.server.entities.isEmpty()) << "note links stay out of the catalogue";
    h.advance(600);
    EXPECT_EQ(storedEntities(h.server, "note-aaaa0001").size(), 2);
}

TEST_F(InsightsTest, DraftDateFollowsTheClockWhileTheDetailsAreOpen) {
    controller->handleCreateNote();
    settle();
    // A draft has not been saved yet, so the details show the current time as its date.
    ASSERT_TRUE(ws().activeNote() && ws().activeNote()->isNew);
    insights().openDetails();
    settle();
    EXPECT_EQ(insights().dateText(), detailsDateText(h.clock.nowMs()));
    QSignalSpy changed(&insights(), &NoteInsights::dateTextChanged);
    // At 20 seconds past the minute this gives 40,000 ms, and one less stays within the minute.
    // Exactly on a minute it gives a full 60,000, never 0.
    const qint64 toNextMinute = 60'000 - h.clock.nowMs() % 60'000;
    h.advance(toNextMinute - 1);
    EXPECT_EQ(changed.count(), 0) << "nothing to announce within the minute";
    // The date is refreshed by a tick, which can come up to one tick after the minute turns, so a
    // whole tick is let pass.
    h.advance(NoteInsights::kTickMs);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(insights().dateText(), detailsDateText(h.clock.nowMs()));

    // Closed, the sheet's clock stands still; opening again brings the date up to date.
    insights().closeDetails();
    h.advance(120'000);
    EXPECT_EQ(changed.count(), 1);
    insights().openDetails();
    // The date is brought up to date inside openDetails(), with no wait for a tick.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(insights().dateText(), detailsDateText(h.clock.nowMs()));
}

// --- pure rules --------------------------------------------------------------------------------

struct DurationCase {
    qint64 seconds;
    const char* text;
};
class Durations : public ::testing::TestWithParam<DurationCase> {};
TEST_P(Durations, ReadAsTheDetailsShowThem) {
    EXPECT_EQ(durationText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}
// Under a minute the seconds are shown as they are; above it, minutes are rounded to the nearest.
// 89 seconds are 1.48 minutes and read as 1, 90 are 1.5 and read as 2. Hours are split off after
// rounding, so 3570 seconds become 60 minutes and then "1 ч", not "60 мин".
INSTANTIATE_TEST_SUITE_P(Details, Durations,
                         ::testing::Values(DurationCase{0, "0 сек"}, DurationCase{45, "45 сек"},
                                           DurationCase{59, "59 сек"}, DurationCase{89, "1 мин"},
                                           DurationCase{90, "2 мин"},
                                           DurationCase{3570, "1 ч"},  // 59.5 minutes round up
                                           DurationCase{3900, "1 ч 5 мин"},
                                           DurationCase{7200, "2 ч"}));

TEST(Details, ReadingTimeAndPlurals) {
    EXPECT_EQ(readingSeconds(0), 0);
    // One word would take 0.3 seconds at the rate below, yet it must not read as zero.
    EXPECT_EQ(readingSeconds(1), 1);
    EXPECT_EQ(readingSeconds(150), 45);
    const auto links = [](qint64 n) {
        return russianPlural(n, QStringLiteral("связь"), QStringLiteral("связи"),
                             QStringLiteral("связей"));
    };
    // The last digit picks the form: 1 takes the first, 2 to 4 the second, the rest the third. 11
    // to 14 are the exception and take the third, which is why 11 and 13 are tested next to 21 and
    // 3.
    EXPECT_EQ(links(1), "связь");
    EXPECT_EQ(links(21), "связь");
    EXPECT_EQ(links(11), "связей");
    EXPECT_EQ(links(3), "связи");
    EXPECT_EQ(links(13), "связей");
    EXPECT_EQ(links(24), "связи");
    EXPECT_EQ(links(5), "связей");
}

TEST(Details, LinkedNotesSkipTheNoteItselfAndRepeats) {
    // Builds a piece of text marked as a link to note `id`; the title stored in the mark and the
    // visible text can differ.
    const auto link = [](const char16_t* id, const char16_t* title, const char16_t* text) {
        return kiv::TextSegment{
            text,
            {kiv::Mark{"noteLink", kiv::json::Value(kiv::json::Object{
                                       kiv::json::Object::Member{u"noteId", id},
                                       kiv::json::Object::Member{u"noteTitle", title}})}}};
    };
    kiv::Block parent = kiv::createBlock(
        "paragraph", {link(u"note-self", u"Я", u"я"), link(u"note-b", u"", u"текст ссылки")});
    // Nested one level down, so links in child blocks have to be found too.
    parent.children.push_back(
        kiv::createBlock("paragraph", {link(u"note-c", u"  ", u" "), link(u"note-e", u"Е", u"е")}));
    const kiv::Document doc = kiv::createDocument(std::vector<kiv::Block>{parent}, "note-self");
    const QJsonArray entities{
        QJsonObject{{"id", "note-e"}, {"type", "note"}, {"name", "Заметка Е"}},
        QJsonObject{{"id", "x"}, {"type", "book"}, {"name", "Книга"}}};
    QStringList shown;
    for (const QVariant& v : linkedNotes(doc, entities, "note-self"))
        shown << v.toMap().value("noteId").toString() + "=" + v.toMap().value("title").toString();
    // Entity links come first, then those in the text. note-e is in both and is listed once, under
    // the entity's name. note-b has no title and falls back to its link text; note-c has neither
    // and gets the placeholder. The book and the note itself are left out.
    EXPECT_EQ(shown,
              (QStringList{"note-e=Заметка Е", "note-b=текст ссылки", "note-c=Без названия"}));
}

struct DiffCase {
    const char* name;
    // Empty when nothing has been searched for yet, which makes any text worth a search.
    std::optional<QString> last;
    QString next;
    bool search;
};
class SearchAgain : public ::testing::TestWithParam<DiffCase> {};
TEST_P(SearchAgain, OnlyWhenTheTextMovedFarEnough) {
    EXPECT_EQ(differsEnough(GetParam().last, GetParam().next), GetParam().search)
        << GetParam().name;
}
// A single 300-letter word, so the cases below can change the length and the word count
// separately.
const QString kBase = QString(300, QLatin1Char('a'));
// Text typed on at the end needs 160 more characters or 24 more words; text edited elsewhere needs
// a difference of 80 characters or 12 words. 24 short words add only 48 characters, so the word
// rule alone decides there. In the "12 words more" case the length stays 300 (1 + 24 + 275) while
// the words go from 1 to 13. Different letters at equal length and word count do not trigger a
// search.
INSTANTIATE_TEST_SUITE_P(
    Hint, SearchAgain,
    ::testing::Values(
        DiffCase{"first query", std::nullopt, kBase, true},
        DiffCase{"unchanged", kBase, kBase, false},
        DiffCase{"20 characters typed on", kBase, kBase + QString(20, 'b'), false},
        DiffCase{"159 characters typed on", kBase, kBase + QString(159, 'b'), false},
        DiffCase{"160 characters typed on", kBase, kBase + QString(160, 'b'), true},
        DiffCase{"200 characters typed on", kBase, kBase + QString(200, 'b'), true},
        DiffCase{"24 short words typed on", kBase, kBase + QString(" b").repeated(24), true},
        DiffCase{"23 short words typed on", kBase, kBase + QString(" b").repeated(23), false},
        DiffCase{"edited, 79 shorter", kBase, QString(221, 'c'), false},
        DiffCase{"edited, 80 shorter", kBase, QString(220, 'c'), true},
        DiffCase{"edited, 12 words more", kBase,
                 "c" + QString(" d").repeated(12) + QString(275, 'e'), true},
        DiffCase{"edited, same length", kBase, QString(300, 'c'), false}));

// --- the hint ------------------------------------------------------------------------------------

TEST_F(InsightsTest, HintSearches800MsAfterTheLastChangeAndProposesEachPairOnce) {
    h.advance(800);  // the opened note's text is searched for; nothing similar yet
    const int before = posts("/ai/similar");
    EXPECT_EQ(before, 1);
    EXPECT_FALSE(hint().shown());
    // The open note itself is the best match here, and the fake service does not filter it out, so
    // the hint has to skip it.
    h.server.similarMatches = QJsonArray{
        QJsonObject{{"noteId", "note-aaaa0001"}, {"title", "Сама"}, {"similarity", 0.99}},
        QJsonObject{{"noteId", "note-bbbb0002"},
                    {"title", "Другая"},
                    {"similarity", 0.724},
                    {"preview", "о книгах"}}};
    type({kLong + " Первая правка, длиннее прежнего на сотни знаков." + QString(200, 'x')});
    h.advance(799);
    EXPECT_EQ(posts("/ai/similar"), before);
    type({kLong + " Первая правка, длиннее прежнего на сотни знаков." + QString(210, 'x')});
    h.advance(799);
    EXPECT_EQ(posts("/ai/similar"), before) << "a change restarts the wait";
    // 1599 ms after the first change but exactly 800 after the second, which is the one that
    // counts.
    h.advance(1);
    ASSERT_EQ(posts("/ai/similar"), before + 1);
    // Takes the newest request in the log, so it relies on nothing being sent after the search.
    const int at = static_cast<int>(h.server.seen.size()) - 1;
    EXPECT_EQ(h.server.seen[at].body.value("excludeNoteId"), "note-aaaa0001");
    EXPECT_EQ(h.server.seen[at].body.value("limit"), 3);
    ASSERT_TRUE(hint().shown());
    EXPECT_EQ(hint().noteId(), "note-bbbb0002");
    // 0.724 is 72.4 percent, rounded to a whole number.
    EXPECT_EQ(hint().percent(), "72%");
    EXPECT_EQ(hint().preview(), "о книгах");

    // "×", then 20 more characters: no new search; 200 more: a search, but the pair was shown.
    hint().close();
    type({kLong + " Первая правка, длиннее прежнего на сотни знаков." + QString(230, 'x')});
    h.advance(800);
    EXPECT_EQ(posts("/ai/similar"), before + 1);
    // Whether measured from the 230 just typed or the 210 last searched, this adds at least 200
    // characters and passes the limit of 160.
    type({kLong + " Первая правка, длиннее прежнего на сотни знаков." + QString(430, 'x')});
    h.advance(800);
    EXPECT_EQ(posts("/ai/similar"), before + 2);
    EXPECT_FALSE(hint().shown());
}

TEST_F(InsightsTest, HintNeedsASavedNoteOf40CharactersAndStaysAwayWhileTheDetailsAreOpen) {
    h.server.similarMatches =
        QJsonArray{QJsonObject{{"noteId", "note-bbbb0002"}, {"similarity", 0.5}}};
    type({"Коротко."});
    h.advance(800);
    // Zero in total: the opened note's own search was still waiting when this text replaced it.
    EXPECT_EQ(posts("/ai/similar"), 0);
    EXPECT_FALSE(hint().shown());

    type({kLong + QString(100, 'y')});
    insights().openDetails();
    settle();
    const int fromRun = posts("/ai/similar");
    EXPECT_EQ(fromRun, 1);
    h.advance(800);
    EXPECT_EQ(posts("/ai/similar"), fromRun) << "no hint while the details are open";
    // Closing brings the held-back search at once; no further 800 ms are advanced before it is
    // counted.
    insights().closeDetails();
    settle();
    // The run found that note already: the hint does not propose it again.
    EXPECT_EQ(posts("/ai/similar"), fromRun + 1);
    EXPECT_FALSE(hint().shown());

    controller->handleCreateNote();
    settle();
    h.server.holdSaves = true;  // the draft stays a draft: its first save is not answered
    type({kLong + QString(100, 'z')});
    h.advance(800);
    EXPECT_EQ(posts("/ai/similar"), fromRun + 1) << "a draft is not searched";
}

TEST_F(InsightsTest, HintLinkLinksTheProposedNoteAndItIsNotProposedAgain) {
    // Lets the opened note's first search pass while there are no matches, so the proposal below
    // can only come from the typed text.
    h.advance(800);
    h.server.similarMatches = QJsonArray{
        QJsonObject{{"noteId", "note-bbbb0002"}, {"title", "Другая"}, {"similarity", 0.7}}};
    type({kLong + QString(200, 'x')});
    h.advance(800);
    ASSERT_TRUE(hint().shown());
    hint().link();
    EXPECT_FALSE(hint().shown());
    EXPECT_EQ(names(ws().activeEntities()), (QStringList{"note:Другая"}));
    EXPECT_EQ(ws().activeEntities().first().toObject().value("id"), "note-bbbb0002");
    const int searches = posts("/ai/similar");
    // 200 characters beyond the last search, enough to trigger a new one. The hint therefore stays
    // hidden because the note is linked, not because no search ran.
    type({kLong + QString(400, 'x')});
    h.advance(800);
    EXPECT_EQ(posts("/ai/similar"), searches + 1);
    EXPECT_FALSE(hint().shown()) << "a linked note is not proposed";
}

}  // namespace
}  // namespace kiv::views
