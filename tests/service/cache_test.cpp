/*
 * Drives the query cache, the helpers that edit paged note data, and the notes list that joins
 * them to the HTTP client. Cache tests move time by hand through ManualScheduler and count fetch
 * calls, so each limit is checked one millisecond before it and exactly on it. Page tests build
 * JSON pages, pass them to a helper and compare page sizes and ids. List tests put a fake
 * transport under the client and inspect the URLs it recorded as well as the cached pages.
 */
#include "fake_transport.h"
#include "run_sync.h"
#include "service/cache/notes_list.h"
#include "service/cache/notes_pages.h"
#include "service/cache/query_client.h"
#include "service/cache/query_keys.h"
#include "service/http/api_error.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QUrlQuery>

namespace kiv::service {
namespace {

using testing::Pending;

// A fetch that fails with the scripted statuses, then answers its call count.
struct ScriptedFetch {
    // Indexed by call number: the first entry is the HTTP status of the first call, and calls past
    // the end succeed.
    std::vector<int> failures;
    int calls = 0;
    // The lambda holds a pointer to this struct, so the struct must stay in place for as long as
    // the cache may call the function, including a delayed retry.
    QueryFn fn() {
        return [this](AbortSignal) -> QCoro::Task<QJsonValue> {
            // Counted before the throw, so failed attempts show up in calls too. The answer is the
            // zero-based call number: with failures {500} the first success yields 1, with no
            // failures it yields 0.
            const int call = calls++;
            if (call < static_cast<int>(failures.size())) {
                throw BackendClientError(QStringLiteral("failed"),
                                         failures[static_cast<std::size_t>(call)]);
            }
            co_return QJsonValue(call);
        };
    }
};

// The calls field is the total expected once a retry has had its chance, and status is where the
// query settles.
struct RetryCase {
    std::vector<int> failures;
    int calls;
    const char* status;
};

class CacheRetry : public ::testing::TestWithParam<RetryCase> {};

// For {500} the first call fails at 0 ms, nothing happens at 999 ms, and the second call at 1000
// ms succeeds. For {404} and {422} the count stays at 1.
TEST_P(CacheRetry, RetriesOnceAfterASecondExceptClientErrors) {
    const RetryCase& c = GetParam();
    ManualScheduler clock;
    QueryClient cache(clock);
    ScriptedFetch fetch{c.failures};
    // watch hands over a raw pointer that the caller owns. Declared after the clock and the cache,
    // the query is destroyed before them.
    std::unique_ptr<Query> q(cache.watch(queryKeys::backendNotesDetail("n"), fetch.fn()));
    EXPECT_EQ(fetch.calls, 1);
    clock.advance(999);
    EXPECT_EQ(fetch.calls, 1);
    clock.advance(1);
    EXPECT_EQ(fetch.calls, c.calls);
    // Rules out a third attempt: with {500, 502} the count is still 2 long after the retry, and
    // the query rests in error.
    clock.advance(5000);
    EXPECT_EQ(fetch.calls, c.calls);
    EXPECT_EQ(q->status(), c.status);
    EXPECT_FALSE(q->fetching());
}

INSTANTIATE_TEST_SUITE_P(Cache, CacheRetry,
                         ::testing::Values(RetryCase{{404}, 1, "error"},
                                           RetryCase{{422}, 1, "error"},
                                           RetryCase{{500}, 2, "success"},
                                           RetryCase{{500, 502}, 2, "error"}));

// Under the default policy data counts as stale at 30000 ms, so the activation at 29999 ms leaves
// the list alone and the one a millisecond later fetches it.
TEST(Cache, FetchedAgainOnActivationOnlyWhenStale) {
    ManualScheduler clock;
    QueryClient cache(clock);
    ScriptedFetch list, me;
    std::unique_ptr<Query> a(cache.watch(queryKeys::backendEntities(), list.fn()));
    QueryPolicy never;
    never.staleTimeMs = 0;
    never.alwaysRefetchOnShow = true;
    std::unique_ptr<Query> b(cache.watch(queryKeys::authMe(), me.fn(), never));
    clock.advance(29999);
    cache.windowActivated();
    EXPECT_EQ(list.calls, 1);
    EXPECT_EQ(me.calls, 2);  // never fresh
    clock.advance(1);
    cache.windowActivated();
    EXPECT_EQ(list.calls, 2);
    // Showing the view refetches with no time passed. Calls to me so far are the watch, two
    // activations and this one, four in total, so the latest answer is 3.
    b->shown();
    EXPECT_EQ(me.calls, 4);
    EXPECT_EQ(b->json(), QJsonValue(3));
}

TEST(Cache, SimilarNotesShareOneAnswerForFiveMinutes) {
    ManualScheduler clock;
    QueryClient cache(clock);
    ScriptedFetch fetch;
    const QJsonArray key = queryKeys::aiSimilar("n", "text", 3);
    std::unique_ptr<Query> a(cache.watch(key, fetch.fn(), queryKeys::policyFor(key)));
    clock.advance(299999);
    // A second watcher on the same key, one millisecond before the data turns stale, is served the
    // first watcher's answer without a fetch.
    std::unique_ptr<Query> b(cache.watch(key, fetch.fn(), queryKeys::policyFor(key)));
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(b->json(), a->json());
    // Five minutes after the answer the next view asks again; other parameters never share.
    clock.advance(1);
    std::unique_ptr<Query> c(cache.watch(key, fetch.fn(), queryKeys::policyFor(key)));
    EXPECT_EQ(fetch.calls, 2);
    // Only the limit differs, 10 instead of 3, and that is enough to make a separate entry with
    // its own fetch.
    const QJsonArray longer = queryKeys::aiSimilar("n", "text", 10);
    std::unique_ptr<Query> d(cache.watch(longer, fetch.fn(), queryKeys::policyFor(longer)));
    EXPECT_EQ(fetch.calls, 3);
    EXPECT_FALSE(queryKeys::policyFor(queryKeys::aiNoteAnalysis("n")).enabled);
}

TEST(Cache, OfflineQueriesWaitForTheNetwork) {
    ManualScheduler clock;
    QueryClient cache(clock);
    ScriptedFetch fetch;
    cache.setOnline(false);
    std::unique_ptr<Query> q(cache.watch(queryKeys::backendSession(), fetch.fn()));
    EXPECT_EQ(fetch.calls, 0);
    // The scripted fetch has nothing to wait for, so it starts and finishes inside this call and
    // the status can be checked straight away.
    cache.setOnline(true);
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(q->status(), "success");
}

TEST(Cache, UnusedQueriesAreDroppedAfterTheirKeepTime) {
    ManualScheduler clock;
    QueryClient cache(clock);
    ScriptedFetch fetch;
    // Deleting the query at once leaves an entry that nobody watches. Its answer stays for 300000
    // ms and is then dropped, which the two checks bracket.
    delete cache.watch(queryKeys::backendEntities(), fetch.fn());
    clock.advance(299999);
    EXPECT_TRUE(cache.hasQuery(queryKeys::backendEntities()));
    clock.advance(1);
    EXPECT_FALSE(cache.hasQuery(queryKeys::backendEntities()));
}

TEST(Cache, RemoveByPrefixOrExactKey) {
    ManualScheduler clock;
    QueryClient cache(clock);
    const QJsonArray keys[] = {queryKeys::backendNotesListInfinite(),
                               queryKeys::backendNotesListInfinite(" x "),
                               queryKeys::backendNotesDetail("a"), queryKeys::backendEntities(),
                               queryKeys::statsStatistics("2024-01-01", "2024-01-31")};
    // Writing data creates an entry without a watcher or a fetch. The clock stands still in this
    // test, so no entry can expire and a missing one was removed by the calls below.
    for (const auto& k : keys) cache.setQueryData(k, 1);
    // With true the key must match in full, so the list searched for x survives. The call further
    // down leaves the flag out and matches by prefix, which takes both that list and the note
    // detail.
    cache.removeQueries(queryKeys::backendNotesListInfinite(), true);
    EXPECT_FALSE(cache.hasQuery(keys[0]));
    EXPECT_TRUE(cache.hasQuery(keys[1]));
    cache.removeQueries(queryKeys::backendNotesAll());
    EXPECT_FALSE(cache.hasQuery(keys[1]));
    EXPECT_FALSE(cache.hasQuery(keys[2]));
    EXPECT_TRUE(cache.hasQuery(keys[3]));
    cache.clear();
    EXPECT_FALSE(cache.hasQuery(keys[4]));
}

TEST(Cache, KeysCompareRecordsWhateverTheirMemberOrder) {
    ManualScheduler clock;
    QueryClient cache(clock);
    cache.setQueryData(queryKeys::aiSimilar("n", "text", 3), 7);
    const QJsonArray reordered{"ai", "similar",
                               QJsonObject{{"limit", 3}, {"text", "text"}, {"activeNoteId", "n"}}};
    EXPECT_EQ(cache.getQueryData(reordered), QJsonValue(7));
    // A search of blanks gives the same key as no search, so the two share one entry.
    EXPECT_EQ(queryKeys::backendNotesListInfinite("  "), queryKeys::backendNotesListInfinite());
}

TEST(Cache, CancelledFetchCancelsItsRequestAndOnDemandReadsAlwaysAsk) {
    ManualScheduler clock;
    QueryClient cache(clock);
    bool aborted = false;
    QueryFn slow = [&](AbortSignal signal) -> QCoro::Task<QJsonValue> {
        auto sub = signal.onAbort([&] { aborted = true; });
        // The clock is not advanced here, so this wait can end only through the signal.
        co_await sleep(clock, 100000, signal);
        co_return QJsonValue(1);
    };
    std::unique_ptr<Query> q(cache.watch(queryKeys::authMe(), slow));
    EXPECT_TRUE(q->fetching());
    cache.cancelQueries(queryKeys::authMe());
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(q->fetching());

    ScriptedFetch fetch;
    QueryPolicy detail;
    detail.staleTimeMs = 0;
    // With a stale time of 0 an answer is out of date at once: the second read returns 1 from a
    // new call, not the cached 0, though no time has passed.
    EXPECT_EQ(
        testing::runSync(cache.fetchQuery(queryKeys::backendNotesDetail("a"), fetch.fn(), detail)),
        QJsonValue(0));
    EXPECT_EQ(
        testing::runSync(cache.fetchQuery(queryKeys::backendNotesDetail("a"), fetch.fn(), detail)),
        QJsonValue(1));
}

TEST(Cache, OnDemandReadWhileOfflineWaitsForTheNetwork) {
    ManualScheduler clock;
    QueryClient cache(clock);
    ScriptedFetch fetch;
    QueryPolicy detail;
    detail.staleTimeMs = 0;
    const QJsonArray key = queryKeys::backendNotesDetail("a");
    cache.setQueryData(key, QJsonValue(-1));  // what an earlier read left
    cache.setOnline(false);
    Pending<QJsonValue> read(cache.fetchQuery(key, fetch.fn(), detail));
    EXPECT_FALSE(read.done()) << "neither the old data nor a cancellation at once";
    EXPECT_EQ(fetch.calls, 0);
    cache.setOnline(true);
    ASSERT_TRUE(read.done());
    // The answer of the first real call replaces the -1 stored earlier.
    EXPECT_EQ(read.get(), QJsonValue(0));

    // A caller that gives up stops waiting; the read itself still runs when the network is back.
    cache.setOnline(false);
    AbortController gaveUp;
    Pending<QJsonValue> abandoned(cache.fetchQuery(key, fetch.fn(), detail, gaveUp.signal()));
    gaveUp.abort();
    ASSERT_TRUE(abandoned.done());
    EXPECT_THROW(abandoned.get(), CancelledError);
    // The abandoned read left its fetch pending in the cache. It runs now as the second call and
    // stores 1, although its caller already received CancelledError.
    cache.setOnline(true);
    EXPECT_EQ(cache.getQueryData(key), QJsonValue(1));
}

// The number becomes a two-digit minute, so a higher number means a newer note: note(1) is saved
// at 00:01. This holds up to 59, and callers that go beyond must set updatedAt themselves, as is
// done for note(99).
QJsonObject note(int i) {
    return QJsonObject{
        {"id", QStringLiteral("note-%1").arg(i)},
        {"updatedAt", QStringLiteral("2024-01-01T00:%1:00Z").arg(i, 2, 10, QLatin1Char('0'))}};
}

// Numbers run down from total across the pages, newest first: sizes {2, 2} with total 4 give notes
// 4, 3 and then 2, 1. The sizes may add up to less than total, which stands for a list not fully
// loaded. Pages before the last report hasMore, and the last one takes lastHasMore.
QJsonObject pagesOf(std::vector<int> sizes, bool lastHasMore, int total) {
    QJsonArray pages;
    int n = total;
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        QJsonArray notes;
        for (int k = 0; k < sizes[p]; ++k) notes.append(note(n--));
        pages.append(QJsonObject{{"notes", notes},
                                 {"hasMore", p + 1 < sizes.size() || lastHasMore},
                                 {"nextCursor", "c"}});
    }
    return QJsonObject{{"pages", pages}};
}

std::vector<qsizetype> sizesOf(const QJsonObject& data) {
    std::vector<qsizetype> out;
    for (const QJsonValue& p : data.value("pages").toArray())
        out.push_back(p.toObject().value("notes").toArray().size());
    return out;
}

// Needs at least one page with a note in it.
QString firstId(const QJsonObject& data) {
    return data.value("pages")
        .toArray()[0]
        .toObject()
        .value("notes")
        .toArray()[0]
        .toObject()
        .value("id")
        .toString();
}

TEST(NotesPages, UpsertKeepsPageSizesAndPutsTheSavedNoteFirst) {
    // 25 notes in pages of 10, 10 and 5; the oldest is saved again and becomes the newest.
    QJsonObject saved = note(1);
    saved.insert("updatedAt", "2024-01-02T00:00:00Z");
    const QJsonObject after = upsertNoteInPages(pagesOf({10, 10, 5}, false, 25), saved);
    EXPECT_EQ(sizesOf(after), (std::vector<qsizetype>{10, 10, 5}));
    EXPECT_EQ(firstId(after), "note-1");

    // A first page with more to come: a new note pushes the tenth out.
    QJsonObject fresh = note(99);
    fresh.insert("updatedAt", "2024-01-03T00:00:00Z");
    const QJsonObject pushed = upsertNoteInPages(pagesOf({10}, true, 30), fresh);
    EXPECT_EQ(sizesOf(pushed), (std::vector<qsizetype>{10}));
    EXPECT_EQ(firstId(pushed), "note-99");
    // The page held notes 30 to 21. With note-99 in front, index 9 is now note-22 and note-21 has
    // dropped out.
    EXPECT_EQ(
        pushed.value("pages").toArray()[0].toObject().value("notes").toArray()[9].toObject().value(
            "id"),
        "note-22");

    // A complete last page grows by the new note.
    EXPECT_EQ(sizesOf(upsertNoteInPages(pagesOf({3}, false, 3), fresh)),
              (std::vector<qsizetype>{4}));
    // Without loaded pages there is nothing to insert into, and no page is made up for the note.
    EXPECT_EQ(upsertNoteInPages(QJsonObject{}, fresh), QJsonObject{});
}

TEST(NotesPages, RemovalAndMoodEditKeepPageFields) {
    const QJsonObject removed = removeNoteFromPages(pagesOf({2, 2}, true, 4), "note-4");
    // The first page shrinks to one note; none is pulled up from the second page to fill the gap.
    EXPECT_EQ(sizesOf(removed), (std::vector<qsizetype>{1, 2}));
    EXPECT_EQ(removed.value("pages").toArray()[0].toObject().value("nextCursor"), "c");
    const QJsonObject withMood =
        setNoteMoodInPages(pagesOf({2}, false, 2), "note-1", QJsonObject{{"value", 50}});
    EXPECT_EQ(withMood.value("pages")
                  .toArray()[0]
                  .toObject()
                  .value("notes")
                  .toArray()[1]
                  .toObject()
                  .value("mood")
                  .toObject()
                  .value("value"),
              50);
}

TEST(NotesList, PagesFollowTheCursorUntilNoMore) {
    testing::FakeTransport transport;
    transport.push(testing::ScriptedReply::json(
        200, R"({"notes":[{"id":"a"}],"hasMore":true,"nextCursor":"c1"})"));
    transport.push(testing::ScriptedReply::json(
        200, R"({"notes":[{"id":"b"}],"hasMore":true,"nextCursor":""})"));
    ManualScheduler clock;
    QueryClient cache(clock);
    BackendClient backend(transport, Environment{});
    std::unique_ptr<Query> list(watchNotesList(cache, backend, " q "));
    EXPECT_TRUE(hasNextNotesPage(list->json()));
    testing::runSync(fetchNextNotesPage(cache, backend, " q "));
    EXPECT_EQ(list->json().toObject().value("pages").toArray().size(), 2);
    // The second reply says hasMore but carries an empty cursor. With nothing to ask for next, the
    // list counts as finished.
    EXPECT_FALSE(hasNextNotesPage(list->json()));
    EXPECT_EQ(transport.requests[0].url, "http://127.0.0.1:8787/notes?limit=10&search=q");
    EXPECT_EQ(transport.requests[1].url, "http://127.0.0.1:8787/notes?limit=10&cursor=c1&search=q");
    EXPECT_EQ(list->key(), queryKeys::backendNotesListInfinite("q"));

    transport.push(testing::ScriptedReply::failure());
    cache.setQueryData(queryKeys::backendEntities(), QJsonArray{});
    cache.setQueryData(queryKeys::authMe(), QJsonObject{});
    // The scripted reply is a failure, yet the cached entities are still dropped while the authMe
    // entry stays.
    testing::runSync(disconnectStorage(backend, cache));
    EXPECT_FALSE(cache.hasQuery(queryKeys::backendEntities()));
    EXPECT_TRUE(cache.hasQuery(queryKeys::authMe()));
}

// A list of `total` notes served in pages of 10 by cursor ("c10", "c20", ...), the newest first.
struct NotesService {
    int total = 40;
    int version = 1;  // changes every note's title, to tell a refetched page from a cached one
    testing::ScriptedReply answer(const Request& r) const {
        const QUrlQuery query(QUrl(r.url).query());
        // A cursor is a plain offset behind a letter: "c10" starts at note 10, and no cursor
        // starts at 0.
        const int from =
            query.hasQueryItem("cursor") ? query.queryItemValue("cursor").mid(1).toInt() : 0;
        QJsonArray notes;
        for (int i = from; i < std::min(total, from + 10); ++i) {
            notes.append(QJsonObject{{"id", QStringLiteral("note-%1").arg(i)},
                                     {"title", QStringLiteral("v%1").arg(version)}});
        }
        // Strictly less, so a full last page ends the list: with 40 notes, offset 30 gives 40 < 40
        // and no further cursor.
        const bool more = from + 10 < total;
        const QJsonObject page{
            {"notes", notes},
            {"hasMore", more},
            {"nextCursor", more ? QStringLiteral("c%1").arg(from + 10) : QString()}};
        return testing::ScriptedReply::json(200, QJsonDocument(page).toJson());
    }
};

QStringList idsAndTitles(const QJsonValue& data) {
    QStringList out;
    for (const QJsonValue& page : data.toObject().value("pages").toArray()) {
        for (const QJsonValue& n : page.toObject().value("notes").toArray()) {
            out << n.toObject().value("id").toString() + "/" +
                       n.toObject().value("title").toString();
        }
    }
    return out;
}

TEST(NotesList, RefetchReadsAgainEveryLoadedPageAndKeepsTheOrder) {
    struct Case {
        const char* name;
        int totalAtRefetch;
        int pagesAfter;
    };
    for (const Case& c :
         {Case{"same list", 40, 4}, Case{"list grew", 55, 4}, Case{"list shrank", 25, 3}}) {
        testing::FakeTransport transport;
        NotesService service;
        // The handler refers to the service itself, so changes to total and version below affect
        // later replies.
        transport.setHandler([&](const Request& r) { return service.answer(r); });
        ManualScheduler clock;
        QueryClient cache(clock);
        BackendClient backend(transport, Environment{});
        std::unique_ptr<Query> list(watchNotesList(cache, backend, {}));
        for (int i = 0; i < 3; ++i) testing::runSync(fetchNextNotesPage(cache, backend, {}));
        ASSERT_EQ(list->json().toObject().value("pages").toArray().size(), 4) << c.name;
        service.total = c.totalAtRefetch;
        service.version = 2;
        // Forgets the four loading requests, so the counts below cover the refetch alone.
        transport.requests.clear();
        clock.advance(30000);
        cache.windowActivated();
        EXPECT_EQ(list->json().toObject().value("pages").toArray().size(), c.pagesAfter) << c.name;
        QStringList expected;
        // A refetch covers the pages that were loaded, not the whole list. Growing to 55 still
        // gives 40 notes in four pages, while shrinking to 25 gives 10, 10 and 5, and the third
        // page's missing cursor stops the fourth request.
        for (int i = 0; i < std::min(40, c.totalAtRefetch); ++i)
            expected << QStringLiteral("note-%1/v2").arg(i);
        EXPECT_EQ(idsAndTitles(list->json()), expected) << c.name;
        ASSERT_EQ(transport.requests.size(), static_cast<std::size_t>(c.pagesAfter)) << c.name;
        EXPECT_EQ(transport.requests[1].url, "http://127.0.0.1:8787/notes?limit=10&cursor=c10")
            << c.name;
    }
}

TEST(NotesList, NextPageRunsOnceAtATimeAndIsCancelledWithTheList) {
    testing::FakeTransport transport;
    NotesService service;
    transport.setHandler([&](const Request& r) {
        testing::ScriptedReply reply = service.answer(r);
        // Replies to cursor requests are held back, so the first page loads at once while a next
        // page stays in flight until it is opened.
        reply.held = r.url.contains("cursor");
        return reply;
    });
    ManualScheduler clock;
    QueryClient cache(clock);
    BackendClient backend(transport, Environment{});
    std::unique_ptr<Query> list(watchNotesList(cache, backend, {}));
    Pending<bool> first(testing::completes(fetchNextNotesPage(cache, backend, {})));
    Pending<bool> second(testing::completes(fetchNextNotesPage(cache, backend, {})));
    EXPECT_TRUE(second.done()) << "a second call while one runs does nothing";
    EXPECT_TRUE(list->fetching());
    clock.advance(30000);
    // The list is old enough to be refetched, but a next page is still loading. The two requests
    // are the first page and that one.
    cache.windowActivated();
    ASSERT_EQ(transport.requests.size(), 2u) << "no refetch races the next page";
    transport.open(0);
    first.get();
    EXPECT_EQ(list->json().toObject().value("pages").toArray().size(), 2);
    EXPECT_FALSE(list->fetching());

    Pending<bool> third(testing::completes(fetchNextNotesPage(cache, backend, {})));
    // Removing the list aborts the request in flight and also ends the waiting call, so the third
    // task finishes without its reply being opened.
    cache.removeQueries(queryKeys::backendNotesAll());
    EXPECT_TRUE(transport.requests.back().signal.aborted());
    ASSERT_TRUE(third.done());
    EXPECT_FALSE(cache.getQueryData(queryKeys::backendNotesListInfinite()))
        << "no page lands in a removed list";
}

}  // namespace
}  // namespace kiv::service
