#include "service/cache/cache_edits.h"
#include "fake_transport.h"
#include "model/document/queries.h"
#include "run_sync.h"
#include "service/cache/catalogue.h"
#include "service/cache/platform_signals.h"
#include "service/cache/query_keys.h"
#include "service/http/api_error.h"
#include "tests/support/document_builders.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::Pending;
using testing::runSync;
using testing::ScriptedReply;

QJsonObject row(const char* id, const char* updatedAt) {
    return QJsonObject{{"id", id}, {"updatedAt", updatedAt}};
}

// One page holding the given rows, complete.
QJsonObject pageOf(std::initializer_list<QJsonObject> rows) {
    // Builds the shape of a paged list query: a "pages" array whose single page says there is no
    // more to load.
    QJsonArray notes;
    for (const auto& r : rows) notes.append(r);
    return QJsonObject{
        {"pages", QJsonArray{QJsonObject{
                      {"notes", notes}, {"hasMore", false}, {"nextCursor", QJsonValue::Null}}}}};
}

// Reads the first page only. A query that isn't cached gives an empty list, the same as a page
// without rows, so tests that must tell the two apart ask hasQuery instead.
QStringList idsOf(const std::optional<QJsonValue>& data) {
    QStringList ids;
    if (!data) return ids;
    for (const QJsonValue& n :
         data->toObject().value("pages").toArray()[0].toObject().value("notes").toArray()) {
        ids << n.toObject().value("id").toString();
    }
    return ids;
}

// A cache holding the list without search, the same rows under a search, and a detail of "b".
class NoteEdits : public ::testing::Test {
protected:
    NoteEdits() {
        const QJsonObject page = pageOf({row("b", "2024-01-02"), row("a", "2024-01-01")});
        cache.setQueryData(queryKeys::backendNotesListInfinite(), page);
        cache.setQueryData(queryKeys::backendNotesListInfinite("a"), page);
        cache.setQueryData(queryKeys::backendNotesDetail("b"),
                           QJsonObject{{"id", "b"}, {"version", 1}});
    }
    // The searched list never changes with a write: it waits for its next fetch.
    void TearDown() override {
        EXPECT_EQ(cache.getQueryData(queryKeys::backendNotesListInfinite("a")),
                  QJsonValue(pageOf({row("b", "2024-01-02"), row("a", "2024-01-01")})));
    }
    // Has to stay above cache, which is constructed from it: members are initialised in the order
    // of their declaration and destroyed in reverse.
    ManualScheduler clock;
    QueryClient cache{clock};
};

TEST_F(NoteEdits, SavedNoteMovesFirstInTheUnsearchedListAndIsItsOwnDetail) {
    // The service's answer to a save, with the full content but no entities, mood or preview;
    // those must come from the note that was being edited.
    const QJsonObject answer{{"id", "a"},
                             {"title", "T"},
                             {"updatedAt", "2024-01-03"},
                             {"version", 2},
                             {"content", "{}"}};
    EditableNote note;
    note.id = "a";
    // Spaces around and between the words show that the preview is trimmed and runs of spaces
    // become one.
    note.document = kiv::test::makeDoc({{.text = "  первая   строка "}}, 1, "a");
    // Out of order and with spaces around one name: the summary must trim the names and put
    // "Арбуз" first.
    note.entities = QJsonArray{QJsonObject{{"id", "e2"}, {"name", "Яблоко"}, {"type", "other"}},
                               QJsonObject{{"id", "e1"}, {"name", " Арбуз "}, {"type", "other"}}};
    // The mood has a value but no label, so the "bad" expected below is derived from 15.5.
    note.mood = QJsonObject{{"value", 15.5}, {"recordedAt", "2024-01-03T00:00:00.000Z"}};
    const QJsonObject summary = noteSummary(answer, note, clock);
    // keys() returns the names in sorted order, so the expected list is alphabetical. "content" is
    // absent: a list row doesn't carry the note's text.
    EXPECT_EQ(summary.keys(),
              (QStringList{"entities", "id", "mood", "preview", "title", "updatedAt", "version"}));
    EXPECT_EQ(summary.value("entities").toArray()[0].toObject().value("name"), "Арбуз");
    EXPECT_EQ(summary.value("mood").toObject().value("label"), "bad");
    EXPECT_EQ(summary.value("preview"), "первая строка");

    // Note "a" starts second and must come out first. The row in the list is the summary, while
    // the detail entry is the complete answer, content included.
    applyNoteSaved(cache, answer, summary);
    EXPECT_EQ(idsOf(cache.getQueryData(queryKeys::backendNotesListInfinite())),
              (QStringList{"a", "b"}));
    EXPECT_EQ(cache.getQueryData(queryKeys::backendNotesDetail("a")), QJsonValue(answer));
    EXPECT_TRUE(cache.hasQuery(queryKeys::backendNotesDetail("b")));
}

TEST_F(NoteEdits, DeletedNoteLeavesTheUnsearchedListAndItsDetailGoes) {
    applyNoteDeleted(cache, "b");
    EXPECT_EQ(idsOf(cache.getQueryData(queryKeys::backendNotesListInfinite())), QStringList{"a"});
    EXPECT_FALSE(cache.hasQuery(queryKeys::backendNotesDetail("b")));
}

// The row of "a" is the second one and must stay there: setting a mood doesn't move a note to the
// front as a save does.
TEST_F(NoteEdits, MoodIsReplacedInTheUnsearchedListOnly) {
    const QJsonObject mood{{"value", 90}, {"label", "great"}};
    applyNoteMoodSet(cache, "a", mood);
    const auto data = cache.getQueryData(queryKeys::backendNotesListInfinite());
    EXPECT_EQ(data->toObject()
                  .value("pages")
                  .toArray()[0]
                  .toObject()
                  .value("notes")
                  .toArray()[1]
                  .toObject()
                  .value("mood"),
              QJsonValue(mood));
}

TEST_F(NoteEdits, WithoutACachedListOnlyTheDetailIsSet) {
    // With true, only the list without search is removed. The searched one must survive, because
    // TearDown still compares it.
    cache.removeQueries(queryKeys::backendNotesListInfinite(), true);
    // Saving must not start a list holding just this one row, which would pass for the complete
    // list; only the detail is stored. Deleting an id that is cached nowhere does nothing.
    applyNoteSaved(cache, QJsonObject{{"id", "c"}}, row("c", "2024-01-09"));
    applyNoteDeleted(cache, "zzz");
    EXPECT_FALSE(cache.hasQuery(queryKeys::backendNotesListInfinite()));
    EXPECT_TRUE(cache.hasQuery(queryKeys::backendNotesDetail("c")));
}

// Each key gets a dummy value, since only its presence matters afterwards. The searched list is
// included to show that every form of the notes list goes, while session, profile, mood activities
// and statistics stay.
TEST(CacheEdits, StorageSessionLostDropsNotesEntitiesAndCategoriesOnly) {
    ManualScheduler clock;
    QueryClient cache(clock);
    const QJsonArray gone[] = {queryKeys::backendNotesListInfinite(),
                               queryKeys::backendNotesListInfinite("x"),
                               queryKeys::backendNotesDetail("a"), queryKeys::backendEntities(),
                               queryKeys::backendEntityCategories()};
    const QJsonArray kept[] = {queryKeys::backendSession(), queryKeys::backendMoodActivities(),
                               queryKeys::authMe(),
                               queryKeys::statsStatistics("2024-01-01", "2024-01-31")};
    for (const auto& k : gone) cache.setQueryData(k, 1);
    for (const auto& k : kept) cache.setQueryData(k, 1);
    applyStorageSessionLost(cache);
    for (const auto& k : gone)
        EXPECT_FALSE(cache.hasQuery(k)) << QJsonDocument(k).toJson().constData();
    for (const auto& k : kept)
        EXPECT_TRUE(cache.hasQuery(k)) << QJsonDocument(k).toJson().constData();
}

TEST(CacheEdits, FinishedAnalysisRunIsTheStoredAnalysis) {
    ManualScheduler clock;
    QueryClient cache(clock);
    // The stored-analysis query never fetches by itself: it shows only what a run stored.
    int fetches = 0;
    QueryFn fetch = [&](AbortSignal) -> QCoro::Task<QJsonValue> {
        ++fetches;
        co_return QJsonValue();
    };
    const QJsonArray key = queryKeys::aiNoteAnalysis("n");
    // The policy for this key is what keeps the query from fetching when it is first watched; the
    // count of 0 at the end depends on it.
    std::unique_ptr<Query> shown(cache.watch(key, fetch, queryKeys::policyFor(key)));
    const QJsonObject analysis{{"summary", "s"}};
    applyAnalysisFinished(cache, "n", analysis);
    EXPECT_EQ(shown->json(), QJsonValue(analysis));
    EXPECT_EQ(shown->status(), "success");
    // A run that finished without an analysis clears the stored one, so the watcher sees null
    // instead of the previous result.
    applyAnalysisFinished(cache, "n", std::nullopt);
    EXPECT_TRUE(shown->json().isNull());
    EXPECT_EQ(fetches, 0);
}

// --- catalogue writes ---------------------------------------------------------------------

QByteArray bodyOf(const Request& r) {
    // A request without a body reads as empty bytes, which parse to an empty JSON object, so a
    // check on it fails normally instead of reading an empty optional.
    return r.body.value_or(QByteArray());
}

// The setup shared by the catalogue tests: a cache, and a backend client that talks to a fake
// transport. The transport is declared before the backend because the backend is constructed with
// it.
class CatalogueTest : public ::testing::Test {
protected:
    CatalogueTest() : backend(transport, Environment{}) {}
    // The cached list at the moment the n-th request was sent.
    std::vector<std::optional<QJsonValue>> seen;
    // Takes a copy of the cached list each time a request reaches the transport, before the answer
    // is produced. Comparing that copy with the final list shows whether an edit was made before
    // the write or only after it. Set next before the first request, as calling an empty
    // std::function throws.
    void recordCache(const QJsonArray& key) {
        transport.setHandler([this, key](const Request&) {
            seen.push_back(cache.getQueryData(key));
            return next();
        });
    }
    std::function<ScriptedReply()> next;
    FakeTransport transport;
    ManualScheduler clock;
    QueryClient cache{clock};
    BackendClient backend;
};

// Returns the same bytes on each call, so nothing in these tests depends on chance.
class FixedRandom final : public Random {
public:
    QByteArray bytes(int count) override { return QByteArray(count, '\x0b'); }  // "b" in base 36
};

// The names in list order. A list that isn't cached gives no names, just like an empty one.
QStringList namesOf(const std::optional<QJsonValue>& list) {
    QStringList out;
    if (list) {
        for (const QJsonValue& v : list->toArray()) out << v.toObject().value("name").toString();
    }
    return out;
}

TEST_F(CatalogueTest, NewEntityIsCachedSortedBeforeTheWholeListIsWritten) {
    cache.setQueryData(queryKeys::backendEntities(),
                       QJsonArray{QJsonObject{{"id", "e1"}, {"name", "Ёлка"}, {"type", "other"}}});
    // The second turn goes on with the cache the first one left, so the list grows from "Ёлка" by
    // one entity after a successful write and by another after a refused one.
    for (const int status : {200, 500}) {
        seen.clear();
        transport.requests.clear();
        // The answer holds an empty list even on success. The names survive it, which shows that
        // the cached list isn't replaced by what the service sends back.
        next = [status] { return ScriptedReply::json(status, R"({"entities":[]})"); };
        recordCache(queryKeys::backendEntities());
        const QString name = status == 200 ? "  Арбуз  " : "Ягода";
        runSync(addEntityToCatalogue(
            cache, backend, QJsonObject{{"id", "x" + name}, {"name", name}, {"type", "book"}}));
        ASSERT_EQ(transport.requests.size(), 1U);
        EXPECT_EQ(transport.requests[0].method, "PUT");
        // The list was already final when the request left: adding and sorting came before the
        // write, and the answer changed nothing.
        EXPECT_EQ(namesOf(seen[0]), namesOf(cache.getQueryData(queryKeys::backendEntities())));
        const QJsonArray written = QJsonDocument::fromJson(bodyOf(transport.requests[0]))
                                       .object()
                                       .value("entities")
                                       .toArray();
        // The request carries the whole list, not just the new entity, so a list with gaps would
        // overwrite the stored one.
        EXPECT_EQ(namesOf(QJsonValue(written)), namesOf(seen[0]));
    }
    // A failed write is ignored: the list stays as the user made it.
    EXPECT_EQ(namesOf(cache.getQueryData(queryKeys::backendEntities())),
              (QStringList{"Арбуз", "Ёлка", "Ягода"}));

    // Notes and entities already in the catalogue change nothing and send nothing.
    transport.requests.clear();
    runSync(addEntityToCatalogue(cache, backend,
                                 QJsonObject{{"id", "note-1"}, {"name", "N"}, {"type", "note"}}));
    // This entity has the type of the cached "Арбуз" and a name differing only in case, which is
    // enough to count as the same one even without an id.
    runSync(addEntityToCatalogue(cache, backend, QJsonObject{{"name", "арбуз"}, {"type", "book"}}));
    EXPECT_TRUE(transport.requests.empty());
}

// Each call returns the next byte value, so two categories made while the clock stands still don't
// draw the same random part.
class StepRandom final : public Random {
public:
    QByteArray bytes(int count) override { return QByteArray(count, static_cast<char>(m_next++)); }

private:
    int m_next = 1;
};

// The list under test and the name of the member that holds it in the request body.
struct SerialCase {
    const char* name;
    QJsonArray key;
    const char* member;
};

class SerialWrites : public CatalogueTest, public ::testing::WithParamInterface<SerialCase> {};

// Since a write sends the whole list, two of them in flight could arrive in either order and the
// older list could win. The test starts two additions without waiting, then checks that the second
// request leaves only after the first is answered and that it holds both names.
TEST_P(SerialWrites, OverlappingWritesOfAListGoOneAtATimeAndTheLastHoldsEverything) {
    const SerialCase& c = GetParam();
    // An empty list that is already cached spares the read that would otherwise come before the
    // first write, so the requests below are writes only.
    cache.setQueryData(c.key, QJsonArray{});
    // Each write is answered with the list it sent, once the test lets it through.
    transport.setHandler([](const Request& r) { return ScriptedReply::heldJson(200, *r.body); });
    StepRandom random;
    // Arguments are built outside the coroutines: GCC 12 miscompiles literals in a co_await.
    const auto add = [&](const QString& name) -> QCoro::Task<> {
        if (c.key == queryKeys::backendEntities()) {
            return addEntityToCatalogue(
                cache, backend, QJsonObject{{"id", name}, {"name", name}, {"type", "book"}});
        }
        // Waits for the new category and drops it, so both branches return the same Task<> type.
        // The task is passed as a parameter and therefore lives in the coroutine's own frame.
        return [](QCoro::Task<std::optional<QJsonObject>> made) -> QCoro::Task<> {
            co_await made;
        }(createCategory(cache, backend, name, clock, random));
    };
    Pending<bool> first(testing::completes(add(QStringLiteral("Альфа"))));
    Pending<bool> second(testing::completes(add(QStringLiteral("Бета"))));
    EXPECT_EQ(namesOf(cache.getQueryData(c.key)), (QStringList{"Альфа", "Бета"}))
        << "both shown at once";
    ASSERT_EQ(transport.requests.size(), 1u) << c.name << ": the second write waits for the first";
    // Lets the first answer through, which is what releases the second write.
    transport.open(0);
    ASSERT_EQ(transport.requests.size(), 2u) << c.name;
    const QJsonValue sent =
        QJsonDocument::fromJson(*transport.requests[1].body).object().value(c.member);
    // The second body must contain "Альфа" too; with "Бета" alone it would remove the first
    // addition on the service.
    EXPECT_EQ(namesOf(sent), (QStringList{"Альфа", "Бета"})) << c.name;
    transport.open(1);
    EXPECT_TRUE(first.done() && second.done());
    EXPECT_EQ(namesOf(cache.getQueryData(c.key)), (QStringList{"Альфа", "Бета"})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, SerialWrites,
    ::testing::Values(SerialCase{"entities", queryKeys::backendEntities(), "entities"},
                      SerialCase{"categories", queryKeys::backendEntityCategories(),
                                 "categories"}));

// A free function and not a capturing lambda: a coroutine copies its parameters into its frame,
// while captures stay in the lambda object and are gone if that is destroyed during a suspension.
QCoro::Task<QJsonValue> readEntities(BackendClient* backend, AbortSignal signal) {
    co_return QJsonValue(co_await backend->getEntities(signal));
}

TEST_F(CatalogueTest, ReadUnderWayIsCancelledBeforeTheEntityIsAdded) {
    const QJsonObject stored{{"id", "e1"}, {"name", "Ёлка"}, {"type", "other"}};
    cache.setQueryData(queryKeys::backendEntities(), QJsonArray{stored});
    // The read is held until the test opens it and the write is answered at once, so the old list
    // arrives after the new entity was added.
    transport.setHandler([&](const Request& r) {
        if (r.method == "GET") {
            return ScriptedReply::heldJson(
                200, QJsonDocument(QJsonObject{{"entities", QJsonArray{stored}}}).toJson());
        }
        return ScriptedReply::json(200, *r.body);
    });
    BackendClient* b = &backend;
    std::unique_ptr<Query> list(cache.watch(queryKeys::backendEntities(), [b](AbortSignal s) {
        return readEntities(b, std::move(s));
    }));
    list->refetch();
    // Exactly one answer is held back, so the read is under way when the entity is added.
    ASSERT_EQ(transport.gates.size(), 1u);
    runSync(addEntityToCatalogue(cache, backend,
                                 QJsonObject{{"id", "e2"}, {"name", "Арбуз"}, {"type", "book"}}));
    // Request 0 is the read. Its signal must be aborted by the addition, as the list it brings
    // doesn't contain "Арбуз".
    EXPECT_TRUE(transport.requests[0].signal.aborted());
    transport.open(0);  // had the read not been cancelled, its answer would drop the new entity
    EXPECT_EQ(namesOf(cache.getQueryData(queryKeys::backendEntities())),
              (QStringList{"Арбуз", "Ёлка"}));
}

// One row describes what the user typed, the scripted answers in the order they are used, and the
// cached names during and after the write.
struct CategoryCase {
    const char* name;
    QString typed;
    std::vector<ScriptedReply> replies;  // answers to the write and the read after a failed one
    const char* resultId;                // empty: no category; "!": the refusal is thrown
    QStringList cachedWhileWriting;      // names cached when the write went out (empty: no write)
    QStringList cachedAfter;
};

class CreateCategory : public CatalogueTest, public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(CreateCategory, CachedBeforeTheWriteThenTheAnswerOrAFreshRead) {
    const CategoryCase& c = GetParam();
    cache.setQueryData(
        queryKeys::backendEntityCategories(),
        QJsonArray{QJsonObject{
            {"id", "c1"}, {"name", "Работа"}, {"type", "project"}, {"isDefault", true}}});
    std::deque<ScriptedReply> replies(c.replies.begin(), c.replies.end());
    // Each request takes the next scripted answer, so a case has to list one for every request it
    // causes. The last check of the test finds answers that were never asked for.
    next = [&replies] {
        ScriptedReply r = replies.front();
        replies.pop_front();
        return r;
    };
    recordCache(queryKeys::backendEntityCategories());
    FixedRandom random;
    if (QByteArray(c.resultId) == "!") {
        EXPECT_ANY_THROW(runSync(createCategory(cache, backend, c.typed, clock, random))) << c.name;
    } else {
        const auto made = runSync(createCategory(cache, backend, c.typed, clock, random));
        // No category and an empty resultId both compare as an empty string.
        EXPECT_EQ(made ? made->value("id").toString() : QString(), QString::fromUtf8(c.resultId))
            << c.name;
    }
    if (c.cachedWhileWriting.isEmpty()) {
        EXPECT_TRUE(transport.requests.empty()) << c.name;
    } else {
        // The new category was already in the cache when the write left, and the body below
        // carries the same names: the cache is edited first and then sent whole.
        EXPECT_EQ(namesOf(seen.at(0)), c.cachedWhileWriting) << c.name;
        const QJsonObject body = QJsonDocument::fromJson(bodyOf(transport.requests[0])).object();
        EXPECT_EQ(namesOf(QJsonValue(body.value("categories"))), c.cachedWhileWriting) << c.name;
    }
    EXPECT_EQ(namesOf(cache.getQueryData(queryKeys::backendEntityCategories())), c.cachedAfter)
        << c.name;
    // In the refused cases this proves that the list was read again after the failed write,
    // because that read uses up the second answer.
    EXPECT_TRUE(replies.empty()) << c.name;
}

// The list as the service stores it after the write. Its name has single spaces, like the one
// created from the unevenly typed text in the case that uses it.
const QByteArray kAnswer =
    R"({"categories":[{"id":"c1","name":"Работа","type":"project","isDefault":true},)"
    R"({"id":"category-1700000000000-bbbbb","name":"Книги о море","type":"other","isDefault":false}]})";

// A blank name, or one that matches an existing category after trimming and ignoring case, sends
// nothing. A refused write always throws; the list then becomes what the service returns on a
// fresh read, or, if that read fails too, the old list without the new category.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CreateCategory,
    ::testing::Values(
        CategoryCase{"blank name creates nothing", "  \t ", {}, "", {}, {"Работа"}},
        CategoryCase{
            "same name in another case is the existing one", " РАБОТА ", {}, "c1", {}, {"Работа"}},
        CategoryCase{"written, the answer is the list",
                     " Книги   о море ",
                     {ScriptedReply::json(200, kAnswer)},
                     "category-1700000000000-bbbbb",
                     {"Работа", "Книги о море"},
                     {"Работа", "Книги о море"}},
        CategoryCase{
            "refused, the list is read again and the refusal reaches the caller",
            "Книги о море",
            {ScriptedReply::json(500, "{}"),
             ScriptedReply::json(200, R"({"categories":[{"id":"c9","name":"С сервера"}]})")},
            "!",
            {"Работа", "Книги о море"},
            {"С сервера"}},
        CategoryCase{"refused and unreadable, the category the service lacks leaves the list",
                     "Книги о море",
                     {ScriptedReply::failure(), ScriptedReply::failure()},
                     "!",
                     {"Работа", "Книги о море"},
                     {"Работа"}}));

TEST_F(CatalogueTest, CreatedMoodActivityJoinsTheOrderedListOnlyOnSuccess) {
    cache.setQueryData(
        queryKeys::backendMoodActivities(),
        QJsonArray{QJsonObject{
            {"label", "Спорт"}, {"source", "preset"}, {"kind", "current"}, {"usageCount", 1}}});
    // The answer has no "source", so the "custom" expected below is filled in on the client's
    // side.
    transport.push(ScriptedReply::json(
        200, R"({"activity":{"label":"Бег","kind":"current","usageCount":3}})"));
    const QJsonObject made = runSync(createMoodActivity(cache, backend, "Бег", "current"));
    EXPECT_EQ(made.value("source"), "custom");
    // The new activity is placed ahead of "Спорт" and not appended at the end.
    EXPECT_EQ(cache.getQueryData(queryKeys::backendMoodActivities())
                  ->toArray()
                  .at(0)
                  .toObject()
                  .value("label"),
              "Бег");

    // The refusal reaches the caller and the list keeps its two entries. Unlike a category, an
    // activity isn't shown before the service accepts it, so there is nothing to take back.
    transport.push(ScriptedReply::json(500, R"({"message":"нет"})"));
    EXPECT_THROW(runSync(createMoodActivity(cache, backend, "Сон", "current")), BackendClientError);
    EXPECT_EQ(transport.requests.size(), 2U);  // a write is never retried
    EXPECT_EQ(cache.getQueryData(queryKeys::backendMoodActivities())->toArray().size(), 2);
}

// A write replaces the whole list on the service, so adding to a list that was never loaded would
// erase what is stored there. The list must therefore be read first, and if that read fails
// nothing may be written.
TEST_F(CatalogueTest, ListNeverReadIsReadBeforeItIsWrittenWhole) {
    // Returns the names in the first PUT, or a marker text when there was none, so that a write of
    // an empty list isn't taken for no write. Earlier requests have to be cleared before each
    // step.
    const auto putNames = [this](const char* member) {
        for (const Request& r : transport.requests) {
            if (r.method == "PUT")
                return namesOf(QJsonDocument::fromJson(bodyOf(r)).object().value(member));
        }
        return QStringList{"no write"};
    };
    FixedRandom random;
    // Answers are used in order: this one serves the read and the next one the write. "Работа"
    // exists only in the answer to the read, so finding it in the PUT proves the merge.
    transport.push(ScriptedReply::json(200, R"({"categories":[{"id":"c1","name":"Работа"}]})"));
    transport.push(ScriptedReply::json(200, kAnswer));
    EXPECT_TRUE(runSync(createCategory(cache, backend, "Книги о море", clock, random)));
    EXPECT_EQ(putNames("categories"), (QStringList{"Работа", "Книги о море"}));

    transport.requests.clear();
    // Forgets the list the previous step cached, which would otherwise make a new read
    // unnecessary.
    cache.removeQueries(queryKeys::backendEntityCategories());
    transport.push(ScriptedReply::json(503, "{}"));
    EXPECT_THROW(runSync(createCategory(cache, backend, "Ещё одна", clock, random)),
                 BackendClientError);
    EXPECT_EQ(putNames("categories"), QStringList{"no write"});
    // No list is invented after the failed read, so the next attempt starts with a read again.
    EXPECT_FALSE(cache.getQueryData(queryKeys::backendEntityCategories()));

    transport.requests.clear();
    transport.push(
        ScriptedReply::json(200, R"({"entities":[{"id":"e1","name":"Ёлка","type":"other"}]})"));
    transport.push(ScriptedReply::json(200, R"({"entities":[]})"));
    runSync(addEntityToCatalogue(cache, backend,
                                 QJsonObject{{"id", "e2"}, {"name", "Арбуз"}, {"type", "book"}}));
    EXPECT_EQ(putNames("entities"), (QStringList{"Арбуз", "Ёлка"}));

    transport.requests.clear();
    cache.removeQueries(queryKeys::backendEntities());
    // For entities the failed read is swallowed: runSync would pass an exception on, and none is
    // expected. For categories the same situation throws.
    transport.push(ScriptedReply::failure());
    runSync(addEntityToCatalogue(cache, backend,
                                 QJsonObject{{"id", "e3"}, {"name", "Слива"}, {"type", "book"}}));
    EXPECT_EQ(putNames("entities"), QStringList{"no write"});
    EXPECT_FALSE(cache.getQueryData(queryKeys::backendEntities()));
}

// --- platform signals ---------------------------------------------------------------------

// Stands in for the GUI application and the platform's network information.
class PlatformSource final : public QObject {
    Q_OBJECT
public:
    // Has the same name as the getter of QNetworkInformation. The test expects the cache to be
    // offline right after watchNetwork, before any signal, so the current value has to be read as
    // well as the changes.
    [[nodiscard]] QNetworkInformation::Reachability reachability() const { return m_reachability; }
    // Emits even when the value stays the same, which lets a test send a repeated report.
    void setReachability(QNetworkInformation::Reachability r) {
        m_reachability = r;
        Q_EMIT reachabilityChanged(r);
    }
Q_SIGNALS:
    void applicationStateChanged(Qt::ApplicationState state);
    void reachabilityChanged(QNetworkInformation::Reachability reachability);

private:
    // Starting disconnected makes a cache that watches this object begin offline.
    QNetworkInformation::Reachability m_reachability =
        QNetworkInformation::Reachability::Disconnected;
};

// A fetch that returns how many times it has run, so the cached value tells which run it came
// from. The function captures this, so the object has to outlive the queries that use it.
struct CountingFetch {
    int calls = 0;
    QueryFn fn() {
        return [this](AbortSignal) -> QCoro::Task<QJsonValue> { co_return QJsonValue(++calls); };
    }
};

TEST(PlatformSignals, ProfileIsAskedForAgainEachTimeTheWindowBecomesActive) {
    ManualScheduler clock;
    QueryClient cache(clock);
    PlatformSource app;
    connectWindowActivation(&app, &PlatformSource::applicationStateChanged, cache);
    CountingFetch me, entities;
    const QJsonArray meKey = queryKeys::authMe();
    // The policy for the profile key treats its data as never fresh. The entities query below is
    // watched without that policy and serves as the contrast.
    std::unique_ptr<Query> profile(cache.watch(meKey, me.fn(), queryKeys::policyFor(meKey)));
    std::unique_ptr<Query> list(cache.watch(queryKeys::backendEntities(), entities.fn()));
    // Two of the four states are active. Becoming inactive or hidden must not cause a fetch, which
    // would bring the count above 3.
    for (const auto state : {Qt::ApplicationInactive, Qt::ApplicationActive, Qt::ApplicationHidden,
                             Qt::ApplicationActive}) {
        Q_EMIT app.applicationStateChanged(state);
    }
    EXPECT_EQ(me.calls, 3);        // never fresh: once at first, once per activation
    EXPECT_EQ(entities.calls, 1);  // still fresh
    EXPECT_EQ(profile->json(), QJsonValue(3));
}

TEST(PlatformSignals, WhileOfflineQueriesWaitAndRunWhenTheNetworkComesBack) {
    ManualScheduler clock;
    QueryClient cache(clock);
    PlatformSource network;
    watchNetwork(cache, &network);
    EXPECT_FALSE(cache.online());
    CountingFetch fetch;
    // Watching while offline leaves the query pending without calling the fetch, and a repeated
    // offline report doesn't start it either.
    std::unique_ptr<Query> q(cache.watch(queryKeys::backendSession(), fetch.fn()));
    network.setReachability(QNetworkInformation::Reachability::Disconnected);
    EXPECT_EQ(fetch.calls, 0);
    EXPECT_EQ(q->status(), "pending");
    for (const auto r :
         {QNetworkInformation::Reachability::Local, QNetworkInformation::Reachability::Online}) {
        network.setReachability(r);
    }
    EXPECT_EQ(fetch.calls, 1);  // back once; the second report changes nothing
    EXPECT_EQ(q->status(), "success");
    // An unknown state counts as online, so a platform that can't tell doesn't block the queries.
    EXPECT_TRUE(isOnline(QNetworkInformation::Reachability::Unknown));

    // No platform information: the network is taken to be there.
    QueryClient other(clock);
    // Set offline first, so the check below can pass only if watchNetwork itself turns the cache
    // online.
    other.setOnline(false);
    watchNetwork(other, static_cast<const QNetworkInformation*>(nullptr));
    EXPECT_TRUE(other.online());
}

TEST(PlatformSignals, ServicesOnThisMachineNeverWaitForTheNetwork) {
    struct Case {
        QString api, ai;
        bool local;
    };
    // Both addresses have to be on this machine, and an empty one stands for the local fallback.
    // Any loopback address counts, in IPv4 or IPv6, but a machine elsewhere on a private network
    // doesn't. One remote service out of two is enough for false.
    const Case cases[] = {
        {{}, {}, true},  // the local fallbacks
        {"http://localhost:9000", "http://[::1]:9001", true},
        {"http://127.0.0.2:9000", {}, true},
        {"https://kiv.example/api", {}, false},
        {{}, "http://10.0.0.5:8789", false},
    };
    for (const Case& c : cases) {
        Environment env;
        env.apiBaseUrl = c.api;
        env.aiBaseUrl = c.ai;
        EXPECT_EQ(servicesAreLocal(env), c.local)
            << c.api.toStdString() << " " << c.ai.toStdString();
    }

    ManualScheduler clock;
    QueryClient cache(clock);
    cache.setOnline(false);
    // The empty environment means local services: the call returns false and puts the cache
    // online, so losing the network can't hold back queries to this machine.
    EXPECT_FALSE(watchNetwork(cache, Environment{}));
    EXPECT_TRUE(cache.online());
}

}  // namespace
}  // namespace kiv::service

#include "cache_edits_test.moc"
