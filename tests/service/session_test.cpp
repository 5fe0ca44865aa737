/*
 * Checks the life of a sign-in: adopting tokens, renewing them, sharing one renewal between
 * windows and processes, and clearing everything when the session ends. SessionTest puts one
 * Window over in-memory stores, a scripted transport and a clock that moves only when told. A
 * renewal first writes a lease into the shared values and waits kLockSettleMs, so a test that
 * expects one starts the call as Pending, advances the clock and then collects the result. Waiting
 * with runSync instead would hang, since nothing would move the clock.
 */
#include "fake_transport.h"
#include "run_sync.h"
#include "service/auth/auth_client.h"
#include "service/auth/providers_controller.h"
#include "service/auth/session_controller.h"
#include "service/cache/cache_edits.h"
#include "service/cache/query_keys.h"
#include "service/clients/backend_client.h"
#include "service/http/fetch_json.h"
#include "service/settings/settings_controller.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QTemporaryDir>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::Pending;
using testing::runSync;
using testing::ScriptedReply;

// Builds a token in three dotted parts where just the middle one carries meaning: unpadded
// base64url of the JSON holding the subject. For u1 the result is h.eyJzdWIiOiJ1MSJ9.s. The
// session compares this subject with the stored user's id.
QString tokenFor(const QString& subject) {
    const QByteArray payload =
        QJsonDocument(QJsonObject{{"sub", subject}}).toJson(QJsonDocument::Compact);
    return "h." +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           ".s";
}

QJsonObject userRecord(const QString& id) {
    return QJsonObject{{"id", id}, {"email", id + "@example.com"}, {"settings", QJsonObject{}}};
}

// The user is u1 whatever tokens are passed. A renewal answer lacking the user is refused, so it
// has to be part of the body.
QByteArray refreshAnswer(const QString& access, const QString& refresh, int expiresIn = 900) {
    return QJsonDocument(QJsonObject{{"accessToken", access},
                                     {"refreshToken", refresh},
                                     {"expiresIn", expiresIn},
                                     {"user", userRecord("u1")}})
        .toJson(QJsonDocument::Compact);
}

// Keeps the addresses it is asked to open, so no real browser starts during a test.
class NoBrowser final : public ExternalBrowser {
public:
    void open(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};

// One window: its session store, manager and controller over shared stores.
struct Window {
    // The last field of Deps is the lock file path and stays empty here, so windows built this way
    // meet only through the shared stores. The test of the file lock builds its own manager.
    Window(SecretStore& secrets, KeyValueStore& values, Transport& transport,
           ManualScheduler& clock, Random& random)
        : store(secrets, values),
          manager(SessionManager::Deps{store, values, transport, clock, random, Environment{}, {}}),
          client(manager),
          controller(manager, client, browser) {}
    // The order of these members matters: manager refers to store, client to manager, and
    // controller to manager, client and browser. They are built from top to bottom and destroyed
    // in reverse, so none outlives what it uses.
    AuthSessionStore store;
    SessionManager manager;
    AuthClient client;
    NoBrowser browser;
    SessionController controller;
};

// Hands out consecutive byte values and keeps counting between calls: four bytes give 1, 2, 3, 4
// and the next call goes on from 5. Runs are repeatable, while two windows sharing one instance
// still draw different bytes.
class CountingRandom final : public Random {
public:
    QByteArray bytes(int count) override {
        QByteArray out(count, '\0');
        for (int i = 0; i < count; ++i) out[i] = static_cast<char>(m_next++);
        return out;
    }

private:
    int m_next = 1;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest() { window = std::make_unique<Window>(secrets, values, transport, clock, random); }

    // Writes straight to the secret store, past the window. Called after sign-in, it therefore
    // acts as another window that has just renewed.
    void storeTokens(const AuthTokens& tokens) {
        secrets.values.insert(kTokensKey,
                              QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
    }
    // The lifetime is in milliseconds from the manual clock's present time. The default access
    // token names u1, matching the user that signedIn stores; another subject makes that stored
    // user unusable.
    AuthTokens tokensExpiringIn(qint64 ms, const QString& access = tokenFor("u1")) {
        return AuthTokens{access, "r1", static_cast<double>(clock.nowMs() + ms)};
    }
    // Fills both stores and starts the manager as a new run would. It sends no request and leaves
    // the status at Checking, so tests can call it again to reset the session between cases.
    void signedIn(const AuthTokens& tokens) {
        storeTokens(tokens);
        values.values.insert(kUserKey,
                             QJsonDocument(userRecord("u1")).toJson(QJsonDocument::Compact));
        runSync(window->manager.start({}));
    }
    // Suits only calls that need no renewal, because runSync waits for events and does not move
    // the clock.
    Response callApi() {
        Request request;
        request.url = "http://127.0.0.1:8787/notes";
        return runSync(window->manager.authorizedTransport().send(request));
    }
    // A missing header gives an empty value, but an index past the recorded requests throws.
    [[nodiscard]] QByteArray bearerOf(std::size_t index) const {
        return headerValue(transport.requests.at(index).headers, "Authorization").value_or("");
    }

    MemorySecretStore secrets;
    MemoryKeyValueStore values;
    FakeTransport transport;
    ManualScheduler clock;
    CountingRandom random;
    // Declared last so that it is destroyed first, before the stores, transport, clock and random
    // source it refers to.
    std::unique_ptr<Window> window;
};

struct FragmentCase {
    const char* name;
    QString fragment;
    bool signsIn;
    // What start() hands back: the fragment without the token parameters when they were used, or
    // the whole fragment unchanged when they were not.
    QString remaining;
};

class StartFromFragment : public SessionTest, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(StartFromFragment, TakesTokensOnlyWithAPositiveLifetime) {
    const FragmentCase& c = GetParam();
    // A valid stored session comes first, so each case shows whether the fragment replaces it or
    // leaves it in force.
    signedIn(tokensExpiringIn(600000, tokenFor("stored")));
    const QString remaining = runSync(window->manager.start(c.fragment));
    const AuthSession& session = window->store.session();
    EXPECT_EQ(session.status, AuthStatus::Checking) << c.name;
    EXPECT_EQ(remaining, c.remaining) << c.name;
    if (c.signsIn) {
        EXPECT_EQ(session.tokens->accessToken, "A");
        // The fragment counts in seconds and the session in milliseconds, so 60 becomes 60000 past
        // the present time. No user is known for the new token yet, which is why the status is
        // still Checking.
        EXPECT_EQ(session.tokens->expiresAt, clock.nowMs() + 60000.0);
        EXPECT_FALSE(session.user);
        EXPECT_TRUE(secrets.values.value(kTokensKey).contains("\"A\""));
    } else {
        EXPECT_EQ(session.tokens->accessToken, tokenFor("stored")) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Session, StartFromFragment,
    ::testing::Values(
        FragmentCase{"tokens", "access_token=A&refresh_token=R&expires_in=60", true, ""},
        FragmentCase{"extra parameters stay",
                     "state=x&access_token=A&refresh_token=R&expires_in=60&b=2", true,
                     "state=x&b=2"},
        FragmentCase{"zero lifetime", "access_token=A&refresh_token=R&expires_in=0", false,
                     "access_token=A&refresh_token=R&expires_in=0"},
        FragmentCase{"not a number", "access_token=A&refresh_token=R&expires_in=abc", false,
                     "access_token=A&refresh_token=R&expires_in=abc"},
        FragmentCase{"missing refresh", "access_token=A&expires_in=60", false,
                     "access_token=A&expires_in=60"},
        FragmentCase{"first value of a name counts",
                     "access_token=&refresh_token=R&expires_in=60&access_token=A", false,
                     "access_token=&refresh_token=R&expires_in=60&access_token=A"},
        FragmentCase{"infinite lifetime", "access_token=A&refresh_token=R&expires_in=Infinity",
                     false, "access_token=A&refresh_token=R&expires_in=Infinity"}));

// A stored user with a different id is dropped, yet the tokens are kept and the status stays
// Checking until the profile is loaded. Once the secrets are gone, the user record that remains in
// the other store is not enough for a session.
TEST_F(SessionTest, StoredUserIsUsedOnlyWhenItMatchesTheTokenSubject) {
    signedIn(tokensExpiringIn(600000, tokenFor("u1")));
    EXPECT_EQ(window->store.session().user->value("id"), "u1");
    signedIn(tokensExpiringIn(600000, tokenFor("someone-else")));
    EXPECT_FALSE(window->store.session().user);
    EXPECT_EQ(window->store.session().status, AuthStatus::Checking);
    secrets.values.clear();
    runSync(window->manager.start({}));
    EXPECT_EQ(window->store.session().status, AuthStatus::Anonymous);
}

TEST_F(SessionTest, TokenNearItsEndIsRenewedBeforeTheCall) {
    struct Case {
        qint64 left;
        int refreshes;
        QByteArray bearer;
    };
    // The two cases lie on either side of the renewal margin: with 29 seconds left the token is
    // renewed first, with 31 it is sent as it is.
    for (const Case& c :
         {Case{29000, 1, "Bearer A2"}, Case{31000, 0, "Bearer " + tokenFor("u1").toUtf8()}}) {
        transport.requests.clear();
        signedIn(tokensExpiringIn(c.left));
        transport.setHandler([](const Request& r) {
            return r.url.endsWith("/auth/refresh")
                       ? ScriptedReply::json(200, refreshAnswer("A2", "r2"))
                       : ScriptedReply::json(200, "{}");
        });
        Request request;
        request.url = "http://x/notes";
        Pending<Response> call(window->manager.authorizedTransport().send(request));
        clock.advance(kLockSettleMs);
        EXPECT_EQ(call.get().status, 200);
        EXPECT_EQ(transport.count("/auth/refresh"), c.refreshes) << c.left;
        // The API call is the last request in both cases. After a renewal it is the second one and
        // must carry A2.
        EXPECT_EQ(bearerOf(transport.requests.size() - 1), c.bearer) << c.left;
    }
}

TEST_F(SessionTest, UnauthorizedCallRepeatsOnceWithTheFreshStoredToken) {
    signedIn(tokensExpiringIn(600000));
    // Another window renewed meanwhile: the stored token differs from the one this window sent.
    transport.setHandler([&](const Request&) {
        // The transport records a request before asking the handler, so a size of 1 means the
        // first call is being answered. The stored token changes just before that 401, and the
        // retry must pick it up from the store without renewing.
        if (transport.requests.size() == 1) storeTokens(tokensExpiringIn(600000, "A-other"));
        return ScriptedReply::json(transport.requests.size() == 1 ? 401 : 200, "{}");
    });
    EXPECT_EQ(callApi().status, 200);
    ASSERT_EQ(transport.requests.size(), 2u);
    EXPECT_EQ(bearerOf(1), "Bearer A-other");
    EXPECT_EQ(transport.count("/auth/refresh"), 0);
}

// The store is readable here, so the retry goes out with the token found there, although it is the
// same one. That makes two requests and no renewal, which is why callApi can finish without the
// clock moving.
TEST_F(SessionTest, SecondUnauthorizedAnswerIsReturnedWithoutAnotherRetry) {
    signedIn(tokensExpiringIn(600000));
    transport.setHandler(
        [](const Request&) { return ScriptedReply::json(401, R"({"message":"no"})"); });
    EXPECT_EQ(callApi().status, 401);
    EXPECT_EQ(transport.requests.size(), 2u);
}

TEST_F(SessionTest, RefreshRefusedWith401SignsOutAndReturnsTheFirstAnswer) {
    secrets.reachable = false;  // nothing stored: a 401 renews
    // Signing in while the store is unreachable keeps the tokens in memory only. The 401 then
    // finds no stored token to retry with and goes on to the renewal.
    runSync(window->store.signIn(userRecord("u1"), tokensExpiringIn(600000)));
    transport.setHandler([](const Request& r) {
        if (r.url.endsWith("/auth/refresh"))
            return ScriptedReply::json(401, R"({"message":"revoked"})");
        return ScriptedReply::json(401, R"({"message":"first"})");
    });
    Pending<Response> call(window->manager.authorizedTransport().send(
        Request{"GET", "http://x/n", {}, {}, Credentials::Include, {}}));
    clock.advance(kLockSettleMs);
    const Response response = call.get();
    EXPECT_EQ(response.status, 401);
    // The caller receives the answer to its own request, not the one that refused the renewal.
    EXPECT_EQ(runSync(readResponseBody(response)).toObject().value("message"), "first");
    EXPECT_EQ(window->store.session().status, AuthStatus::Anonymous);
    EXPECT_EQ(transport.count("/auth/refresh"), 1);
    EXPECT_TRUE(window->store.sessionOnly());
}

TEST_F(SessionTest, MalformedOrFailedRefreshFailsTheCallAndKeepsTheSession) {
    struct Case {
        ScriptedReply reply;
        int status;
    };
    // A 200 answer is checked before use: one without a user, or with the lifetime as text, is
    // reported as 500. An answer that failed by itself keeps its own status, here 503. None of
    // these ends the session, unlike a 401.
    const std::vector<Case> cases = {
        {ScriptedReply::json(200, R"({"accessToken":"a","refreshToken":"r","expiresIn":60})"), 500},
        {ScriptedReply::json(
             200, R"({"accessToken":"a","refreshToken":"r","expiresIn":"60","user":{}})"),
         500},
        {ScriptedReply::json(503, "down"), 503},
    };
    for (const Case& c : cases) {
        signedIn(tokensExpiringIn(1000));
        transport.push(c.reply);
        Pending<std::optional<QString>> token(window->manager.getValidAccessToken());
        clock.advance(kLockSettleMs);
        // get() rethrows what the coroutine threw, so reaching the line after it means the bad
        // answer was accepted. An error of another type leaves the test and fails it as well.
        try {
            token.get();
            ADD_FAILURE() << "no error";
        } catch (const RefreshRequestError& e) {
            EXPECT_EQ(e.statusCode(), c.status);
        }
        EXPECT_EQ(window->store.session().status, AuthStatus::Checking);
        EXPECT_TRUE(window->store.session().tokens);
        EXPECT_FALSE(values.values.contains(kRefreshLockKey)) << "lock released";
    }
}

// Five seconds below zero would put the end in the past; it is raised to the present time instead.
// The caller still gets A2, but the next check will find it due for renewal.
TEST_F(SessionTest, NegativeLifetimeGivesSpentTokens) {
    signedIn(tokensExpiringIn(1000));
    transport.push(ScriptedReply::json(200, refreshAnswer("A2", "r2", -5)));
    Pending<std::optional<QString>> token(window->manager.getValidAccessToken());
    clock.advance(kLockSettleMs);
    EXPECT_EQ(token.get(), "A2");
    EXPECT_EQ(window->store.session().tokens->expiresAt, clock.nowMs());
}

// One caller finds the token nearly spent and the other asks for a renewal outright, and both join
// the same one. Checking done() before get() shows that settling the lease was enough to finish
// both.
TEST_F(SessionTest, CallersInOneWindowShareOneRenewal) {
    signedIn(tokensExpiringIn(1000));
    transport.push(ScriptedReply::json(200, refreshAnswer("A2", "r2")));
    Pending<std::optional<QString>> first(window->manager.getValidAccessToken());
    Pending<std::optional<QString>> second(window->manager.refreshAccessToken());
    clock.advance(kLockSettleMs);
    EXPECT_TRUE(first.done());
    EXPECT_TRUE(second.done());
    EXPECT_EQ(second.get(), "A2");
    EXPECT_EQ(first.get(), "A2");
    EXPECT_EQ(transport.count("/auth/refresh"), 1);
}

TEST_F(SessionTest, TwoWindowsShareOneRenewalThroughTheLock) {
    signedIn(tokensExpiringIn(1000));
    // A second window over the same stores, with its own session in memory. The two can learn of
    // each other only through what is stored.
    Window other(secrets, values, transport, clock, random);
    runSync(other.manager.start({}));
    transport.push(ScriptedReply::json(200, refreshAnswer("A2", "r2")));
    Pending<std::optional<QString>> first(window->manager.getValidAccessToken());
    // By now the first window has written its lease, so the second finds the lock taken and waits
    // instead of claiming it too.
    clock.advance(10);
    Pending<std::optional<QString>> second(other.manager.getValidAccessToken());
    clock.advance(kLockSettleMs);  // the first window's lock settles and it renews
    EXPECT_EQ(first.get(), "A2");
    EXPECT_FALSE(second.done());
    clock.advance(kLockPollMs);  // the second window sees the stored tokens at its next poll
    EXPECT_EQ(second.get(), "A2");
    EXPECT_EQ(transport.count("/auth/refresh"), 1);
    EXPECT_EQ(other.store.session().tokens->accessToken, "A2");
}

TEST_F(SessionTest, LockLeftByADeadWindowStopsCountingAfterItsLease) {
    signedIn(tokensExpiringIn(1000));
    // Plants a lease under an id that no window here uses. It ends 300 ms from now, and nobody
    // will release it or store new tokens.
    values.values.insert(
        kRefreshLockKey,
        QStringLiteral(R"({"id":"dead","expiresAt":%1})").arg(clock.nowMs() + 300));
    transport.push(ScriptedReply::json(200, refreshAnswer("A2", "r2")));
    Pending<std::optional<QString>> token(window->manager.getValidAccessToken());
    clock.advance(300);  // still polling: the dead window's tokens never come
    EXPECT_FALSE(token.done());
    // The waiting phase is bounded by kLockWaitMs. After it the window claims the lock for itself,
    // and that claim needs its own settling time before the renewal is sent.
    clock.advance(kLockWaitMs);
    clock.advance(kLockSettleMs);
    EXPECT_EQ(token.get(), "A2");
    EXPECT_EQ(transport.count("/auth/refresh"), 1);
}

TEST_F(SessionTest, ProfileRequestOutcomes) {
    struct Case {
        int status;
        AuthStatus expected;
        QString error;
    };
    for (const Case& c :
         {Case{200, AuthStatus::Authenticated, ""}, Case{500, AuthStatus::Checking, "boom"},
          Case{401, AuthStatus::Anonymous, ""}}) {
        // The subject does not match the stored user, so the session begins without one and
        // Authenticated can only come from the profile answer.
        signedIn(tokensExpiringIn(600000, tokenFor("other")));
        transport.setHandler([&](const Request& r) {
            if (r.url.endsWith("/auth/refresh")) return ScriptedReply::json(401, "{}");
            if (c.status == 200) {
                return ScriptedReply::json(
                    200, QJsonDocument(QJsonObject{{"user", userRecord("u1")}}).toJson());
            }
            return ScriptedReply::json(c.status, R"({"message":"boom"})");
        });
        // The setting must change after signedIn, which needs a readable store, and is restored
        // before the next case for the same reason.
        secrets.reachable = c.status != 401;  // with nothing stored a 401 goes to the renewal
        // Pending stores its result in an optional, which cannot hold void, so completes() turns
        // the load into one that answers true.
        Pending<bool> load(testing::completes(window->controller.loadProfile()));
        clock.advance(kLockSettleMs);
        load.get();
        secrets.reachable = true;
        EXPECT_EQ(window->store.session().status, c.expected) << c.status;
        // A 500 keeps the session and shows the service's message. A 401 ends the session and
        // leaves no error text, as being signed out is a state of its own.
        EXPECT_EQ(window->controller.error(), c.error) << c.status;
    }
}

TEST_F(SessionTest, LogoutClearsAtOnceAndRevokesTheRefreshToken) {
    for (const bool withToken : {true, false}) {
        transport.requests.clear();
        if (withToken) {
            signedIn(tokensExpiringIn(600000));
        } else {
            runSync(window->store.clear());
        }
        int cacheCleared = 0;
        window->controller.setOnSignedOut([&] { ++cacheCleared; });
        // The logout request fails on purpose: the local session, both stored records and the
        // cache must go without the service's consent. Without a refresh token there is nothing to
        // revoke, so no request is sent, though the cache callback still runs.
        transport.setHandler([](const Request&) { return ScriptedReply::failure(); });
        runSync(window->controller.signOut());
        EXPECT_EQ(window->controller.status(), "anonymous");
        EXPECT_EQ(cacheCleared, 1);
        EXPECT_FALSE(secrets.values.contains(kTokensKey));
        EXPECT_FALSE(values.values.contains(kUserKey));
        EXPECT_EQ(transport.count("/auth/logout"), withToken ? 1 : 0);
    }
}

TEST_F(SessionTest, SignOutLeavesNoCachedNoteEntityOrStatisticsData) {
    signedIn(tokensExpiringIn(600000));
    QueryClient cache(clock);
    clearCacheOnSignOut(window->controller, cache);
    // The keys come from several families, with and without parameters, so clearing by a single
    // prefix would leave some of them behind.
    const QJsonArray keys[] = {queryKeys::authMe(),
                               queryKeys::backendNotesListInfinite(),
                               queryKeys::backendNotesDetail("a"),
                               queryKeys::backendEntities(),
                               queryKeys::backendEntityCategories(),
                               queryKeys::statsStatistics("2024-01-01", "2024-01-31"),
                               queryKeys::aiNoteAnalysis("a")};
    for (const auto& k : keys) cache.setQueryData(k, QJsonObject{{"secret", "x"}});
    // A view still showing the list keeps its handle, but not the data.
    std::unique_ptr<Query> shown(
        cache.watch(queryKeys::backendNotesListInfinite(),
                    [](AbortSignal) -> QCoro::Task<QJsonValue> { co_return QJsonValue(1); }));
    transport.setHandler([](const Request&) { return ScriptedReply::failure(); });
    runSync(window->controller.signOut());
    for (const auto& k : keys)
        EXPECT_FALSE(cache.getQueryData(k)) << QJsonDocument(k).toJson().constData();
    EXPECT_TRUE(shown->json().isNull());
}

TEST_F(SessionTest, UnreachableCredentialStoreKeepsTheSignInForThisRunAndWarnsOnce) {
    secrets.reachable = false;
    int warnings = 0;
    // Two writes follow, one from the fragment and one from setTokens. Both fail, but the signal
    // is expected once, while the tokens stay usable in memory.
    QObject::connect(&window->store, &AuthSessionStore::credentialStoreUnavailable,
                     [&] { ++warnings; });
    runSync(window->manager.start("access_token=A&refresh_token=R&expires_in=60"));
    runSync(window->store.setTokens(tokensExpiringIn(60000)));
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(window->controller.storageWarning().isEmpty());
    EXPECT_TRUE(secrets.values.isEmpty());
    EXPECT_TRUE(window->store.session().tokens);
}

TEST_F(SessionTest, StalledRenewalEndsTheCallsThatWaitForIt) {
    signedIn(tokensExpiringIn(1000));
    transport.setHandler([](const Request& r) {
        return r.url.endsWith("/auth/refresh") ? ScriptedReply::stall()
                                               : ScriptedReply::json(200, "{}");
    });
    BackendClient backend(window->manager.authorizedTransport(), Environment{}, {}, clock);
    // Both calls need a token before they can be sent, and both wait for the same renewal, so one
    // stalled request holds up the two of them.
    Pending<QJsonArray> entities(backend.getEntities());
    Pending<QJsonObject> notes(backend.listNotesPage(10, {}, {}));
    clock.advance(kLockSettleMs);  // the lock settles; the one renewal goes out and hangs
    ASSERT_EQ(transport.count("/auth/refresh"), 1);
    // The time limit runs from the moment the renewal is sent, after the lease has settled. One
    // millisecond short of it both still wait; the next one ends them. A timeout is not a refusal,
    // so the session stays and the lease is released.
    clock.advance(kRenewalTimeoutMs - 1);
    EXPECT_FALSE(entities.done());
    clock.advance(1);
    ASSERT_TRUE(entities.done() && notes.done());
    EXPECT_THROW(entities.get(), NetworkTimeoutError);
    EXPECT_THROW(notes.get(), NetworkTimeoutError);
    EXPECT_EQ(transport.requests.size(), 1u) << "no call went out without its token";
    EXPECT_EQ(window->store.session().status, AuthStatus::Checking);
    EXPECT_FALSE(values.values.contains(kRefreshLockKey));
}

TEST_F(SessionTest, RenewalWaitsForAnotherProcessAtMostTheLockWait) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString lockFile;
        bool heldElsewhere;
        qint64 waited;  // after the lease settled
    };
    // A lock file that cannot be created does not hold up the renewal at all. One that is held
    // delays it by at most kLockWaitMs, after which it goes ahead without the lock.
    for (const Case& c :
         {Case{"folder missing: no lock", dir.path() + "/missing/refresh.lock", false, 0},
          Case{"held by a process that hangs", dir.path() + "/refresh.lock", true, kLockWaitMs}}) {
        signedIn(tokensExpiringIn(1000));
        transport.requests.clear();
        // Plays the other process. It lives until the end of the case, so the lock is still held
        // when the renewal finally goes out.
        std::optional<QLockFile> holder;
        if (c.heldElsewhere) {
            holder.emplace(c.lockFile);
            ASSERT_TRUE(holder->tryLock(0));
        }
        SessionManager manager(
            {window->store, values, transport, clock, random, Environment{}, c.lockFile});
        transport.push(ScriptedReply::json(200, refreshAnswer("A2", "r2")));
        Pending<std::optional<QString>> token(manager.getValidAccessToken());
        clock.advance(kLockSettleMs);
        if (c.waited > 0) {
            // Stops one poll before the limit, where nothing may have been sent yet. The last poll
            // then uses up the wait and lets the renewal through.
            clock.advance(c.waited - kLockPollMs);
            EXPECT_EQ(transport.count("/auth/refresh"), 0) << c.name;
            clock.advance(kLockPollMs);
        }
        ASSERT_TRUE(token.done()) << c.name;
        EXPECT_EQ(token.get(), "A2") << c.name;
        EXPECT_EQ(transport.count("/auth/refresh"), 1) << c.name;
    }
}

TEST_F(SessionTest, RenewalAnsweredAfterSignOutIsDroppedAndItsNewTokenRevoked) {
    signedIn(tokensExpiringIn(1000));
    transport.setHandler([](const Request& r) {
        if (r.url.endsWith("/auth/refresh"))
            return ScriptedReply::heldJson(200, refreshAnswer("A2", "r2"));
        return ScriptedReply::json(200, "{}");
    });
    Pending<std::optional<QString>> token(window->manager.getValidAccessToken());
    clock.advance(kLockSettleMs);
    ASSERT_EQ(transport.gates.size(), 1u);
    runSync(window->controller.signOut());
    transport.open(0);
    // The late answer is a good one, but its session no longer exists. The caller gets no token,
    // and neither store may be filled again.
    EXPECT_EQ(token.get(), std::nullopt);
    EXPECT_EQ(window->store.session().status, AuthStatus::Anonymous);
    EXPECT_FALSE(window->store.session().tokens);
    EXPECT_FALSE(secrets.values.contains(kTokensKey));
    EXPECT_FALSE(values.values.contains(kUserKey));
    // The service replaced the refresh token before it heard of the sign-out: that one goes too.
    ASSERT_EQ(transport.count("/auth/logout"), 2);
    EXPECT_EQ(
        QJsonDocument::fromJson(*transport.requests.back().body).object().value("refreshToken"),
        "r2");
}

TEST_F(SessionTest, ProfileAnsweredAfterSignOutChangesNothing) {
    // The session starts without a user, so one that appears at the end could have come only from
    // the late profile answer.
    signedIn(tokensExpiringIn(600000, tokenFor("someone-else")));
    transport.setHandler([](const Request& r) {
        if (r.url.endsWith("/auth/me")) {
            return ScriptedReply::heldJson(
                200, QJsonDocument(QJsonObject{{"user", userRecord("u1")}}).toJson());
        }
        return ScriptedReply::json(200, "{}");
    });
    Pending<bool> load(testing::completes(window->controller.loadProfile()));
    ASSERT_EQ(transport.gates.size(), 1u);
    runSync(window->controller.signOut());
    EXPECT_TRUE(transport.requests[0].signal.aborted()) << "sign-out cancels the session's calls";
    // The held answer is let through even though its request was cancelled, so the code has to
    // ignore it and not rely on the abort alone.
    transport.open(0);
    load.get();
    EXPECT_EQ(window->store.session().status, AuthStatus::Anonymous);
    EXPECT_FALSE(window->store.session().user);
    EXPECT_FALSE(values.values.contains(kUserKey));
}

TEST_F(SessionTest, SessionEndingForAnyReasonLeavesNothingCached) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    // Each entry ends the session by a different path, and the loop then makes the same checks.
    // The first needs the clock for its lease. The second does not, because a readable store leads
    // to a retry with the stored token and no renewal.
    const std::vector<Case> cases = {
        {"refused renewal",
         [&] {
             signedIn(tokensExpiringIn(1000));
             transport.setHandler([](const Request&) { return ScriptedReply::json(401, "{}"); });
             Pending<std::optional<QString>> token(window->manager.getValidAccessToken());
             clock.advance(kLockSettleMs);
             EXPECT_EQ(token.get(), std::nullopt);
         }},
        {"401 on the profile",
         [&] {
             signedIn(tokensExpiringIn(600000));
             transport.setHandler([](const Request&) { return ScriptedReply::json(401, "{}"); });
             runSync(window->controller.loadProfile());
         }},
        {"sign-out",
         [&] {
             signedIn(tokensExpiringIn(600000));
             transport.setHandler([](const Request&) { return ScriptedReply::json(200, "{}"); });
             runSync(window->controller.signOut());
         }},
    };
    for (const Case& c : cases) {
        // Every case gets its own cache, tied to the controller before the session ends, so the
        // clearing must reach this one.
        QueryClient cache(clock);
        clearCacheOnSignOut(window->controller, cache);
        cache.setQueryData(queryKeys::backendEntities(),
                           QJsonArray{QJsonObject{{"name", "secret"}}});
        cache.setQueryData(queryKeys::authMe(), userRecord("u1"));
        c.end();
        EXPECT_EQ(window->store.session().status, AuthStatus::Anonymous) << c.name;
        // hasQuery asks more than an absent value: nothing is watching these entries, so they must
        // be gone altogether.
        EXPECT_FALSE(cache.hasQuery(queryKeys::backendEntities())) << c.name;
        EXPECT_FALSE(cache.hasQuery(queryKeys::authMe())) << c.name;
    }
}

// A0 is in the store, while the newer A1 exists only in memory because its write failed. Once the
// store can be read again, A0 must not win over A1, but A2, written later by someone else, must.
// The successful write of A3 ends the memory-only state.
TEST_F(SessionTest, FailedTokenWriteDoesNotStopReadingTheStore) {
    signedIn(tokensExpiringIn(600000, "A0"));
    secrets.reachable = false;
    runSync(window->store.setTokens(tokensExpiringIn(700000, "A1")));  // renewed, not stored
    secrets.reachable = true;
    EXPECT_TRUE(window->store.sessionOnly());
    EXPECT_EQ(runSync(window->manager.getValidAccessToken()), "A1")
        << "its own older record stays unused";
    storeTokens(tokensExpiringIn(800000, "A2"));  // another window renews after that
    EXPECT_EQ(runSync(window->manager.getValidAccessToken()), "A2");
    runSync(window->store.setTokens(tokensExpiringIn(900000, "A3")));
    EXPECT_FALSE(window->store.sessionOnly());
    EXPECT_TRUE(secrets.values.value(kTokensKey).contains("A3"));
}

TEST_F(SessionTest, ProfileIsACachedQueryThatASettingsSaveCancels) {
    signedIn(tokensExpiringIn(600000));
    QueryClient cache(clock);
    // Differs from the plain record by one flag, so a stale profile written over it would show in
    // the final checks.
    QJsonObject saved = userRecord("u1");
    saved.insert("settings", QJsonObject{{"featureFlags", QJsonObject{{"editorFocusBlur", true}}}});
    int profiles = 0;
    transport.setHandler([&](const Request& r) {
        if (r.url.endsWith("/auth/me")) {
            const QByteArray body = QJsonDocument(QJsonObject{{"user", userRecord("u1")}}).toJson();
            // The first two profile requests are answered at once. The third is held, so it is
            // still under way when the settings are saved.
            return ++profiles == 3 ? ScriptedReply::heldJson(200, body)
                                   : ScriptedReply::json(200, body);
        }
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{"user", saved}}).toJson());
    });
    std::unique_ptr<Query> profile(window->controller.watchProfile(cache));
    EXPECT_EQ(profiles, 1);
    EXPECT_EQ(window->store.session().status, AuthStatus::Authenticated);
    EXPECT_EQ(profile->json(), QJsonValue(userRecord("u1")));
    cache.windowActivated();  // never fresh
    EXPECT_EQ(profiles, 2);
    profile->shown();
    ASSERT_EQ(transport.gates.size(), 1u);
    const std::size_t held = transport.requests.size() - 1;
    runSync(saveSettings(window->store, cache, window->client,
                         QJsonObject{{"featureFlags", QJsonObject{{"editorFocusBlur", true}}}}));
    EXPECT_TRUE(transport.requests[held].signal.aborted());
    // The old profile arrives after the save. Both the session and the cache must keep the saved
    // user, or the new setting would appear to undo itself.
    transport.open(0);
    EXPECT_EQ(window->store.session().user, saved);
    EXPECT_EQ(cache.getQueryData(queryKeys::authMe()), QJsonValue(saved));
}

TEST(AuthClientTest, AuthorizeUrlEncodesProviderAndRedirect) {
    MemorySecretStore secrets;
    MemoryKeyValueStore values;
    FakeTransport transport;
    AuthSessionStore store(secrets, values);
    SessionManager manager({store,
                            values,
                            transport,
                            SystemScheduler::instance(),
                            SystemRandom::instance(),
                            Environment{},
                            {}});
    AuthClient client(manager);
    // The slash in the provider is encoded so that it cannot add a path segment. The redirect is
    // encoded whole, which keeps its own question mark and equals sign from being read as part of
    // the outer query.
    EXPECT_EQ(client.getAuthorizeUrl("ya ndex/1", "http://127.0.0.1:5/cb?x=1"),
              "http://127.0.0.1:8788/auth/ya%20ndex%2F1/"
              "start?redirect=http%3A%2F%2F127.0.0.1%3A5%2Fcb%3Fx%3D1");
}

TEST_F(SessionTest, ProvidersAreListedAndFailuresWorded) {
    QueryClient cache(clock);
    transport.push(ScriptedReply::json(200, R"({"providers":[{"id":"local"}]})"));
    ProvidersController providers(cache, window->client);
    EXPECT_EQ(providers.providers().size(), 1);
    EXPECT_FALSE(providers.loading());
    EXPECT_EQ(providers.error(), "");
    // Two failures are queued because the load is tried again once. One has an empty body and the
    // other an empty message, so neither supplies any wording and the controller falls back to its
    // own text.
    transport.push(ScriptedReply::json(503, ""));
    transport.push(ScriptedReply::json(503, R"({"message":""})"));
    providers.reload();
    clock.advance(1000);  // one retry
    EXPECT_EQ(providers.error(), "Не удалось загрузить список провайдеров");
}

}  // namespace
}  // namespace kiv::service
