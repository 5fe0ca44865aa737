// The service layer against a real kiv-server on free loopback ports.

#include "file_secret_store.h"
#include "run_sync.h"
#include "service/auth/session_controller.h"
#include "service/cache/cache_edits.h"
#include "service/cache/catalogue.h"
#include "service/cache/query_keys.h"
#include "service/clients/ai_client.h"
#include "service/clients/backend_client.h"
#include "service/clients/notifications_provider.h"
#include "service/http/api_error.h"
#include "service/http/fetch_json.h"
#include "service/http/network_transport.h"
#include "tests/support/server_child_process.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kiv::service {
namespace {

using testing::runSync;
using testing::ServerProcess;

/// Follows the sign-in like a browser: the service's redirect (302) to the loopback listener with
/// the tokens in the fragment, the listener's page, then what its script does: post the fragment.
class ScriptedBrowser final : public ExternalBrowser {
public:
    // Drops the returned task on purpose: a QCoro task starts running at once and carries on
    // without its handle, so signing in is not held up by the browser. The coroutine keeps a plain
    // pointer to this object, which therefore has to outlive the sign-in.
    void open(const QUrl& url) override { follow(this, url); }
    QString pageSeen;
    QString failure;

private:
    // A static coroutine that takes the URL by value: the caller's reference may be gone after the
    // first suspension, while a copy lives in the coroutine's frame. The object is passed in
    // explicitly for the same lifetime reason.
    static QCoro::Task<> follow(ScriptedBrowser* self, QUrl url) {
        try {
            NetworkTransport http;
            Request start;
            start.url = url.toString();
            const Response redirect = co_await http.send(start);
            // The redirect is read from the Location header instead of being followed, because the
            // tokens sit in its fragment and are needed again for the POST.
            const QUrl target(
                QString::fromUtf8(headerValue(redirect.headers, "Location").value_or("")));
            QUrl page = target;
            // A fragment is not part of an HTTP request, so the page is fetched without it, as a
            // browser would do.
            page.setFragment(QString());
            Request get;
            get.url = page.toString(QUrl::RemoveFragment);
            const Response pageResponse = co_await http.send(get);
            // The page has to be read before the POST: the listener closes once it has taken a
            // fragment.
            self->pageSeen = QString::fromUtf8(co_await pageResponse.readAll());
            Request post;
            post.method = QByteArrayLiteral("POST");
            post.url = get.url;
            // FullyEncoded keeps the percent escapes, so the listener gets the fragment in its
            // encoded form and not a partly decoded one.
            post.body = target.fragment(QUrl::FullyEncoded).toUtf8();
            co_await http.send(post);
        } catch (const std::exception& e) {
            // Nobody awaits this coroutine, so an exception would reach no caller. Its text is
            // kept here and signIn() prints it when the sign-in fails.
            self->failure = QString::fromUtf8(e.what());
        }
    }
};

/// Lets a test see when the event stream's answer has arrived (the server subscribes first).
class WatchingTransport final : public Transport {
public:
    explicit WatchingTransport(Transport& inner) : m_inner(inner) {}
    QCoro::Task<Response> send(Request request) override {
        // Looked up before the send, because the request is moved away on the next line.
        const bool stream = request.url.endsWith("/stream");
        Response response = co_await m_inner.send(std::move(request));
        // Counted after the inner transport has answered, so a stream that is still connecting or
        // that threw does not count as open.
        if (stream) ++streamsOpen;
        co_return response;
    }
    int streamsOpen = 0;

private:
    // Borrowed, not owned: the inner transport must outlive this wrapper.
    Transport& m_inner;
};

// Runs the event loop in short turns until the condition holds or the time is up. Processing
// events matters here, since network replies and timers are delivered on this thread and a plain
// sleep would hold them back.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked once more after the loop, so a condition that came true during the last turn before
    // the deadline still counts.
    return pred();
}

// Starts a server for each test and builds the session objects on top of it. The members are
// declared in order of dependency: each comes after what it is built from, so destruction, which
// runs in reverse, takes the controller down before the manager, and the manager before the stores
// and the transport.
class AgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) {
            // A server that was not built skips the test, while one that was built but did not
            // start fails it. Either way the test body does not run, so it may rely on the
            // pointers being set.
            if (server.error == "not built") GTEST_SKIP() << "kiv-server is not built";
            FAIL() << "kiv-server did not start: " << server.error.toStdString();
        }
        // Both this file and refresh.lock lie in the temporary directory under fixed names,
        // because the two-process test hands the same paths to its helper processes.
        values = std::make_unique<SettingsKeyValueStore>(dir.path() + "/session.ini");
        store = std::make_unique<AuthSessionStore>(secrets, *values);
        manager = std::make_unique<SessionManager>(SessionManager::Deps{
            *store, *values, transport, SystemScheduler::instance(), SystemRandom::instance(),
            server.environment(), dir.path() + "/refresh.lock"});
        client = std::make_unique<AuthClient>(*manager);
        controller = std::make_unique<SessionController>(*manager, *client, browser);
    }

    void signIn() {
        // The controller knows just that the sign-in did not succeed; browser.failure adds the
        // error met while following the redirect.
        ASSERT_TRUE(runSync(controller->signIn("local"))) << browser.failure.toStdString();
    }

    ServerProcess server;
    QTemporaryDir dir;
    // Kept in memory so that tests can look at the stored keys directly. Other processes cannot
    // see it, which is why the two-process test uses a store on disk.
    MemorySecretStore secrets;
    NetworkTransport transport;
    std::unique_ptr<SettingsKeyValueStore> values;
    std::unique_ptr<AuthSessionStore> store;
    std::unique_ptr<SessionManager> manager;
    std::unique_ptr<AuthClient> client;
    ScriptedBrowser browser;
    std::unique_ptr<SessionController> controller;
};

TEST_F(AgainstServer, SignInRoundTripThroughTheLocalProvider) {
    const QJsonArray providers = runSync(client->listProviders());
    ASSERT_FALSE(providers.isEmpty());
    EXPECT_EQ(providers[0].toObject().value("id"), "local");
    signIn();
    // Text from the listener's script shows that the GET reached the real page and not an error
    // answer.
    EXPECT_TRUE(browser.pageSeen.contains("history.replaceState"));
    EXPECT_EQ(controller->status(), "authenticated");
    EXPECT_FALSE(controller->user().value("id").toString().isEmpty());
    EXPECT_TRUE(secrets.values.contains(kTokensKey));

    // A renewal rotates the tokens and keeps the user.
    const QString refreshBefore = *store->refreshToken();
    // An expiry of 0 lies far in the past, so the next request for a valid token has to renew it.
    // The refresh token is kept, since the renewal needs it.
    runSync(store->setTokens(AuthTokens{*store->accessToken(), refreshBefore, 0}));
    const auto renewed = runSync(manager->getValidAccessToken());
    ASSERT_TRUE(renewed);
    EXPECT_NE(*store->refreshToken(), refreshBefore);
    // Expiry times are milliseconds since the epoch: the renewed token must last more than a
    // minute from now, which the 0 written above could not satisfy.
    EXPECT_GT(store->session().tokens->expiresAt, QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_EQ(controller->status(), "authenticated");

    runSync(controller->signOut());
    EXPECT_EQ(controller->status(), "anonymous");
    // Signing out has to remove the stored tokens as well as change the status, or a later start
    // could find them again.
    EXPECT_FALSE(secrets.values.contains(kTokensKey));
}

TEST_F(AgainstServer, NoteSaveListOpenDelete) {
    signIn();
    BackendClient backend(manager->authorizedTransport(), server.environment());
    EXPECT_TRUE(runSync(backend.getSession()).value("authenticated").toBool());
    const QJsonObject saved = runSync(
        backend.putNote("note-1a2b3c4d", "Первая", "{\"format\":\"kiv.document\"}", std::nullopt));
    EXPECT_EQ(saved.value("id"), "note-1a2b3c4d");
    const double version = saved.value("version").toDouble();
    // Sends the version just received as the one being replaced. The server accepts it because it
    // is still current, and stores the note one version higher.
    const QJsonObject again = runSync(backend.putNote("note-1a2b3c4d", "Первая!", "x", version));
    EXPECT_EQ(again.value("version").toDouble(), version + 1);

    // A search text of blanks counts as no search and lists the note, while the unmatched text
    // further down gives an empty page.
    const QJsonObject page = runSync(backend.listNotesPage(10, {}, "  ", {}));
    ASSERT_EQ(page.value("notes").toArray().size(), 1);
    EXPECT_EQ(page.value("notes").toArray()[0].toObject().value("title"), "Первая!");
    EXPECT_EQ(
        runSync(backend.listNotesPage(10, {}, "нет такой", {})).value("notes").toArray().size(), 0);
    EXPECT_EQ(runSync(backend.getNote("note-1a2b3c4d")).value("content"), "x");

    try {
        // The note now stands at version + 1, so writing against the old version must be refused.
        // The error carries the current version and record, so a caller can show what is stored
        // without another read.
        runSync(backend.putNote("note-1a2b3c4d", "stale", "y", version));
        ADD_FAILURE() << "stale version accepted";
    } catch (const NoteConflictError& e) {
        EXPECT_EQ(e.statusCode(), 409);
        EXPECT_EQ(e.currentVersion(), version + 1);
        EXPECT_EQ(e.currentRecord()->value("content"), "x");
    }
    // A draft's first save went through but its answer was lost: saving it again without a
    // version answers with the stored record instead of a conflict.
    const QJsonObject first =
        runSync(backend.putNote("note-00aa11bb", "Черновик", "текст", std::nullopt));
    const QJsonObject repeated =
        runSync(backend.putNote("note-00aa11bb", "Черновик", "текст", std::nullopt));
    EXPECT_EQ(repeated.value("version"), first.value("version"));
    // Same id and again no version, but a different text: this cannot be the earlier save
    // repeated, so it is a conflict.
    EXPECT_THROW(runSync(backend.putNote("note-00aa11bb", "Черновик", "другой", std::nullopt)),
                 NoteConflictError);
    runSync(backend.deleteNote("note-1a2b3c4d"));
    try {
        runSync(backend.getNote("note-1a2b3c4d"));
        ADD_FAILURE() << "deleted note still there";
    } catch (const BackendClientError& e) {
        EXPECT_EQ(e.statusCode(), 404);
    }
}

TEST_F(AgainstServer, EntitiesAndCategories) {
    signIn();
    BackendClient backend(manager->authorizedTransport(), server.environment());
    const QJsonArray entities{
        QJsonObject{{"id", "entity-1-aaaaa"}, {"name", "Мастер и Маргарита"}, {"type", "book"}},
        QJsonObject{{"id", "entity-2-bbbbb"}, {"name", "Kiv"}, {"type", "project"}}};
    EXPECT_EQ(runSync(backend.putEntities(entities)).size(), 2);
    EXPECT_EQ(runSync(backend.getEntities()).size(), 2);

    // The server may already hold categories for a new user, so the expected size is counted from
    // what is there and not from zero. The whole list is sent back with one entry added.
    const QJsonArray before = runSync(backend.getEntityCategories());
    QJsonArray categories = before;
    categories.append(QJsonObject{
        {"id", "category-1-ccccc"}, {"name", "Чтение"}, {"type", "book"}, {"isDefault", false}});
    const QJsonArray stored = runSync(backend.putEntityCategories(categories));
    EXPECT_EQ(stored.size(), before.size() + 1);
    bool found = false;
    // Read again instead of trusting the answer to the write, to show that the category was really
    // stored.
    for (const QJsonValue& c : runSync(backend.getEntityCategories())) {
        found = found || c.toObject().value("id") == "category-1-ccccc";
    }
    EXPECT_TRUE(found);

    // The label comes back without its outer spaces, while the space between the words stays.
    const QJsonObject activity = runSync(backend.postMoodActivity("  Чтение вслух ", "planned"));
    EXPECT_EQ(activity.value("label"), "Чтение вслух");
    EXPECT_EQ(activity.value("kind"), "planned");
}

// Reduces a list of records to one text member, in list order, so comparing two results also
// compares their order. A record without that member gives an empty string, and a value that is
// not an array gives an empty list.
QStringList namesIn(const QJsonValue& list, const char* member = "name") {
    QStringList out;
    for (const QJsonValue& v : list.toArray()) out << v.toObject().value(member).toString();
    return out;
}

TEST_F(AgainstServer, CatalogueWritesLeaveTheCacheAsTheServerHasIt) {
    signIn();
    BackendClient backend(manager->authorizedTransport(), server.environment());
    QueryClient cache;
    // The three lists are loaded into the cache first, so that the writes below have cached lists
    // to bring up to date.
    cache.setQueryData(queryKeys::backendEntityCategories(),
                       runSync(backend.getEntityCategories()));
    cache.setQueryData(queryKeys::backendEntities(), runSync(backend.getEntities()));
    cache.setQueryData(queryKeys::backendMoodActivities(), runSync(backend.getMoodActivities()));

    // The name is cleaned before it is stored: outer spaces go and the run of three inside becomes
    // one.
    const auto category =
        runSync(createCategory(cache, backend, "  Путешествия   по морю ",
                               SystemScheduler::instance(), SystemRandom::instance()));
    ASSERT_TRUE(category);
    EXPECT_EQ(category->value("name"), "Путешествия по морю");
    EXPECT_TRUE(category->value("id").toString().startsWith("category-"));
    // Compares the cached list with a fresh read, so an entry that is missing, doubled or in
    // another place in the cache fails the test.
    EXPECT_EQ(namesIn(*cache.getQueryData(queryKeys::backendEntityCategories())),
              namesIn(runSync(backend.getEntityCategories())));
    // A name that differs just in letter case finds the category made above and returns its id
    // instead of creating a second one.
    EXPECT_EQ(runSync(createCategory(cache, backend, "путешествия ПО морю",
                                     SystemScheduler::instance(), SystemRandom::instance()))
                  ->value("id"),
              category->value("id"));

    runSync(addEntityToCatalogue(
        cache, backend,
        QJsonObject{{"id", "entity-3-ddddd"}, {"name", " Остров "}, {"type", "other"}}));
    // The server and the cache must both hold the trimmed name; a cache filled with the raw input
    // would still show the spaces.
    EXPECT_EQ(namesIn(runSync(backend.getEntities())), QStringList{"Остров"});
    EXPECT_EQ(namesIn(*cache.getQueryData(queryKeys::backendEntities())), QStringList{"Остров"});

    runSync(createMoodActivity(cache, backend, "Плавание", "current"));
    EXPECT_TRUE(namesIn(*cache.getQueryData(queryKeys::backendMoodActivities()), "label")
                    .contains("Плавание"));
    EXPECT_TRUE(namesIn(runSync(backend.getMoodActivities()), "label").contains("Плавание"));
}

TEST_F(AgainstServer, EventStreamDeliversANotification) {
    signIn();
    WatchingTransport watching(manager->authorizedTransport());
    NotificationsClient notifications(watching, server.environment());
    NotificationsProvider provider(notifications, SystemScheduler::instance());
    provider.start();
    // The analysis below must not start before the stream is open, so that its notification has a
    // stream to arrive on.
    ASSERT_TRUE(waitUntil([&] { return watching.streamsOpen > 0; }));

    // An analysis that suggests a link makes the service notify the user.
    AiClient ai(manager->authorizedTransport(), server.environment());
    // The text names a book while the list of known entities is empty, which gives the analysis
    // something to suggest.
    const QJsonObject request{
        {"noteId", "note-00000001"},
        {"title", "Вечер"},
        {"text", "Весь вечер читал книгу «Мастер и Маргарита» и думал о ней."},
        {"mood", QJsonValue::Null},
        {"entities", QJsonArray{}}};
    try {
        runSync(ai.analyzeNote(request));
    } catch (const AiClientError& e) {
        // A 503 is taken to mean that this server offers no analysis, and skips the test. Other
        // errors are thrown on and fail it.
        if (e.statusCode() == 503) GTEST_SKIP() << "this kiv-server has no AI family";
        throw;
    }
    // The notification comes over the stream, apart from the answer to the analysis, so it may
    // still be on its way here.
    ASSERT_TRUE(waitUntil([&] { return !provider.notifications().isEmpty(); }));
    EXPECT_EQ(provider.notifications()[0].value("kind"), "ai_suggestion");
    EXPECT_EQ(provider.notifications()[0].value("status"), "delivered");
    EXPECT_FALSE(provider.latest());  // suggestions are never the toast's
    provider.stop();
}

TEST_F(AgainstServer, TwoProcessesShareOneRenewalThroughTheLock) {
    signIn();
    // Both instances share the key-value store, the lock file and a (test) credential store that
    // holds a spent access token.
    QTemporaryDir secretsDir;
    testing::FileSecretStore shared(secretsDir.path());
    // The access token ran out one second ago but the refresh token is still good, so both
    // processes find that they need a renewal.
    const AuthTokens spent{*store->accessToken(), *store->refreshToken(),
                           static_cast<double>(QDateTime::currentMSecsSinceEpoch() - 1000)};
    ASSERT_TRUE(runSync(shared.write(kTokensKey, QJsonDocument(spent.toJson()).toJson())));

    const QString helper = QCoreApplication::applicationDirPath() + "/kiv_service_refresh_helper";
    std::vector<std::unique_ptr<QProcess>> instances;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        // Both processes get identical arguments; the shared lock file is what lets one of them
        // wait for the other.
        p->start(helper, {server.base("auth"), dir.path() + "/session.ini", secretsDir.path(),
                          dir.path() + "/refresh.lock"});
        // Waits until each helper has reported that it is ready. Without this, the first could
        // finish its renewal before the second had started, and the lock would not be put to the
        // test.
        ASSERT_TRUE(p->waitForReadyRead(15000));
        ASSERT_EQ(p->readLine().trimmed(), "ready");
        instances.push_back(std::move(p));
    }
    // The go signal is written to both before waiting on either, so neither gets a head start from
    // the other's wait.
    for (auto& p : instances) p->write("go\n");
    for (auto& p : instances) ASSERT_TRUE(p->waitForBytesWritten(5000));
    int refreshes = 0;
    QStringList tokens;
    for (auto& p : instances) {
        ASSERT_TRUE(p->waitForFinished(30000)) << p->readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
        const auto m = QRegularExpression(R"(refreshes=(\d+) token=(\S+))").match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        refreshes += m.captured(1).toInt();
        tokens << m.captured(2);
    }
    // One process renews and reports 1, the other finds the new token and reports 0. A sum of 2
    // would mean that both had used the refresh token.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(tokens[0], tokens[1]);
    EXPECT_NE(tokens[0], QString());
}

}  // namespace
}  // namespace kiv::service
