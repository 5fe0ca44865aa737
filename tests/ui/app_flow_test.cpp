// Kiv Desktop end to end: the real window and views, the real kiv-server on free loopback ports,
// and a scripted browser that follows the sign-in redirect and posts the fragment back as the
// listener's page does. Type, and the words are on the server; close at once, and they are
// there too; a notes service answering 503 shows the server error screen until "Повторить".

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "app_window.h"
#endif
#include "service/http/api_error.h"
#include "service/http/fetch_json.h"
#include "service/http/network_transport.h"
#include "shell/app_description.h"
#include "shell/shell_run.h"
#include "tests/support/server_child_process.h"
#include "views/services/app_services.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace kiv {
namespace {

using service::testing::ServerProcess;

using testing::findItem;
using testing::ScriptedBrowser;
using testing::waitFor;

/// The real transport, with the notes session answering 503 while `failSession` is set.
class FaultyTransport final : public service::Transport {
public:
    // The wrapped transport is held by reference, so it must outlive this object; in the fixture
    // `network` is declared before `transport` and is therefore destroyed after it.
    explicit FaultyTransport(service::Transport& inner) : m_inner(inner) {}
    // Read at the start of each send, so a case can switch the fault on or off while the
    // application is running.
    bool failSession = false;
    QCoro::Task<service::Response> send(service::Request request) override {
        // The comparison is on the path alone, so host, port and query play no part, and every
        // request to another path goes through to the real transport.
        if (failSession && QUrl(request.url).path() == QLatin1String("/auth/session")) {
            service::Response r;
            r.status = 503;
            r.body = std::make_shared<service::BufferedBody>(QList<QByteArray>{
                R"({"message":"Хранилище заметок недоступно","error":"storage_unavailable"})"});
            co_return r;
        }
        // The request is a by-value parameter and so lives in the coroutine frame; moving it on is
        // fine because nothing here reads it afterwards.
        co_return co_await m_inner.send(std::move(request));
    }

private:
    service::Transport& m_inner;
};

}  // namespace

// One server, one temporary folder and one settings file serve the whole run, while transport,
// services, engine and window are rebuilt by each openApp(). Members are destroyed in reverse
// order, so the engine goes before the services it shows, and the services before the browser,
// stores and transport they were given by address.
class AppFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> server;
    QTemporaryDir dir;
    service::NetworkTransport network;
    std::unique_ptr<FaultyTransport> transport;
    service::MemorySecretStore secrets;
    std::unique_ptr<service::SettingsKeyValueStore> values;
    ScriptedBrowser browser;
    std::unique_ptr<views::AppServices> services;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Set by openApp() and null again after closeApp(); the helpers that find, click and type use
    // it without checking, so they may run only in between.
    QQuickWindow* window = nullptr;
    bool touchDevices = false;  // a finger and nothing finer: the touch layout

    // Builds the application in dependency order: transport, services, engine, window. The
    // services are attached to the engine and started before the main window is loaded. Any
    // earlier services must be gone by now, because replacing `transport` destroys the object they
    // were given by address.
    void openApp() {
        // A fresh wrapper at each open, so `failSession` starts false and a fault set by one case
        // cannot reach the next.
        transport = std::make_unique<FaultyTransport>(network);
        views::AppServicesConfig config;
        config.transport = transport.get();
        config.secrets = &secrets;
        config.values = values.get();
        config.browser = &browser;
        config.environment = server->environment();
        // The journal and the lock file keep the same paths at each open, so a reopened
        // application finds what the previous one left there.
        config.journalFolder = dir.path() + "/journal";
        config.lockFilePath = dir.path() + "/refresh.lock";
        config.followPlatform = false;
        // Must be decided before the services are built, so changing `touchDevices` takes effect
        // only at the next openApp().
        if (touchDevices) config.devices = [] { return views::PointerDevices{false, true}; };
        services = std::make_unique<views::AppServices>(std::move(config));
        engine = std::make_unique<QQmlApplicationEngine>();
        views::AppServices::attach(*engine, *services);
        services->begin();
        QString error;
        window = openMainWindow(*engine, buildAppDescription(), &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // Ends the application and also forgets the sign-in. A case that wants to reopen while still
    // signed in resets the engine and the services itself, as the swipe case does.
    void closeApp() {
        // The engine goes first because its QML objects use the services; the other order would
        // leave them with destroyed objects during teardown.
        engine.reset();
        services.reset();
        window = nullptr;
        // Each case signs in afresh.
        secrets.values.clear();
        // The settings file outlives the application object, so the remembered user has to be
        // removed explicitly along with the secrets.
        values->remove(QString::fromLatin1(service::kUserKey));
    }

    // Searches the item tree anew at each call and gives null when nothing has that name, which
    // lets callers poll with it. Prefer calling it again to keeping the pointer across a view
    // change, since views are created and dropped as the application moves.
    QQuickItem* item(const char* name) {
        return findItem(window->contentItem(), QString::fromLatin1(name));
    }

    // The keys go to the window, which hands them to whichever item has focus, so focus the target
    // first. The text is sent byte by byte, so it has to be ASCII: a Cyrillic letter would arrive
    // as two separate bytes.
    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
    }

    // Presses at the scene position of the item's centre, computed once. The item must therefore
    // be inside the window, uncovered and at rest, which is why callers pause for animations or
    // scroll before clicking.
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Waits for the provider button, presses it and lets the scripted browser finish the redirect.
    // It returns once the state is Application, which is also reached when the notes session
    // fails, so callers wait for the editor or the error screen themselves.
    void signInThroughTheBrowser() {
        // The result is kept instead of asserted at once, because a failed QVERIFY returns
        // immediately and the picture of the failure has to be taken before that.
        const bool shown = waitFor([&] { return item("provider-local") != nullptr; });
        if (!shown) {
            snapshot("no-provider");
        }
        QVERIFY2(shown, "no provider button");
        QTest::qWait(600);  // the preview card's entrance
        snapshot("sign-in");
        click(item("provider-local"));
        QVERIFY2(
            waitFor([&] { return services->state() == views::AppServices::State::Application; }),
            qPrintable(browser.failure));
    }

    /// The stored text of note `id` as the service holds it (its content envelope).
    QString storedContent(const QString& id) {
        // Reads the note with a request of its own, using the token held by the services, so it
        // works after the window is closed as long as the services exist. A failed read gives an
        // empty string, which a polling caller simply tries again.
        service::Request request;
        request.url = server->base("api") + "/notes/" + id;
        request.headers.append(
            {"Authorization", "Bearer " + services->store().accessToken().value_or("").toUtf8()});
        bool done = false;
        QString content;
        // The lambda captures nothing and receives everything as parameters: the closure is a
        // temporary that dies at the end of the statement, while parameters are kept in the
        // coroutine frame across suspension. `done` is set after the catch, so success and failure
        // both end the wait.
        [](service::Request request, QString* out, bool* done) -> QCoro::Task<> {
            try {
                const QJsonValue body = co_await service::fetchJson(request);
                *out = body.toObject().value("content").toString();
            } catch (...) {
            }
            *done = true;
        }(request, &content, &done);
        waitFor([&] { return done; });
        return content;
    }

    /// Runs `sql` on the service's database beside the running server (as another writer would).
    QString runSql(const QString& sql) {
        // Joins the first column of all rows without a separator, so queries should select a
        // single value. A statement that returns no rows, such as an INSERT, gives an empty
        // string, and so does one that cannot be prepared.
        sqlite3* db = nullptr;
        QString result;
        const QByteArray path = (server->dataDir() + "/kiv.db").toUtf8();
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK) return "open failed";
        // The running server uses the same database, so a lock is waited on for up to five seconds
        // instead of failing the statement at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                result += QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        // Finalizing comes before closing, because sqlite3_close refuses a connection that still
        // has statements. Finalizing null does nothing, which covers a statement that could not be
        // prepared.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }

    /// Stores a note through the service's API as another window of this user would.
    void seedNote(const QString& id, const QString& title) {
        // The note's text is its title followed by " text", so the words of the title are also
        // words of the body. The exception's message is carried out of the coroutine, because the
        // assertion has to be made in the test function's own flow.
        bool done = false;
        QString failure;
        [](service::BackendClient* backend, QString id, QString title, bool* done,
           QString* failure) -> QCoro::Task<> {
            try {
                co_await backend->putNote(id, title, title + " text", std::nullopt);
            } catch (const std::exception& e) {
                *failure = QString::fromUtf8(e.what());
            }
            *done = true;
        }(&services->backend(), id, title, &done, &failure);
        QVERIFY(waitFor([&] { return done; }));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    /// Deletes notes on the service (a case that leaves similar notes behind would have the
    /// next cases' notes proposed beside their text).
    void removeNotes(const QStringList& ids) {
        // Deletes one note at a time and waits for each. Errors are ignored, as this is tidying up
        // and not something the case checks.
        for (const QString& id : ids) {
            bool done = false;
            [](service::BackendClient* backend, QString id, bool* done) -> QCoro::Task<> {
                try {
                    co_await backend->deleteNote(id);
                } catch (...) {
                }
                *done = true;
            }(&services->backend(), id, &done);
            QVERIFY(waitFor([&] { return done; }));
        }
    }

    /// Scrolls the flickable that holds `target` until `target` is in view.
    static void scrollIntoView(QQuickItem* target) {
        // Climbs from the target to the nearest flickable ancestor, subclasses such as a list view
        // included. A null target, or one with no flickable above it, changes nothing.
        for (QQuickItem* p = target ? target->parentItem() : nullptr; p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable")) continue;
            auto* content = p->property("contentItem").value<QQuickItem*>();
            // Measured within the content item, so the value does not depend on how far the view
            // is already scrolled.
            const double y = target->mapToItem(content, QPointF(0, 0)).y();
            const double room =
                std::max(0.0, p->property("contentHeight").toDouble() - p->height());
            // Leaves 40 pixels above the target where the range allows. With content 900 high in a
            // view of 400 the room is 500: a target at 300 scrolls to 260, one at 700 would need
            // 660 and stops at 500, and one at 20 stops at 0. The max above keeps the upper bound
            // from going below zero when the content is shorter than the view.
            p->setProperty("contentY", std::clamp(y - 40, 0.0, room));
            return;
        }
    }

    /// GET `path` of the API (`family` "api") or auth family with the user's token.
    QJsonValue getJson(const char* family, const QString& path, int* status = nullptr) {
        service::Request request;
        request.url = server->base(family) + path;
        request.headers.append(
            {"Authorization", "Bearer " + services->store().accessToken().value_or("").toUtf8()});
        bool done = false;
        QJsonValue out;
        // fetchJson returns only the body, so 200 stands for any success; an API error replaces it
        // with its own status, and any other failure with -1.
        int code = 200;
        [](service::Request request, QJsonValue* out, int* code, bool* done) -> QCoro::Task<> {
            try {
                *out = co_await service::fetchJson(request);
            } catch (const service::ApiClientError& e) {
                *code = e.statusCode();
            } catch (...) {
                *code = -1;
            }
            *done = true;
        }(request, &out, &code, &done);
        waitFor([&] { return done; });
        if (status) *status = code;
        return out;
    }

    // The button is pressed only while the panel is absent, so a drawer that has opened is not
    // pressed shut again. The check after the loop is needed because ten attempts may pass without
    // success.
    void openDrawer() {
        // The page may still be swapping its skeleton for the note: press again until it opens.
        for (int attempt = 0; attempt < 10 && !item("noteListPanel"); ++attempt) {
            QVERIFY(waitFor([&] { return item("notesListButton") != nullptr; }));
            click(item("notesListButton"));
            waitFor([&] { return item("noteListPanel") != nullptr; }, 1000);
        }
        QVERIFY(item("noteListPanel"));
        QTest::qWait(350);  // the drawer's slide
    }

    /// With KIV_SCREENSHOT_DIR set, keeps a picture of the window for a person to look at.
    void snapshot(const char* name) {
        // Does nothing when the variable is unset. The folder must already exist, since saving
        // does not create it; the result of saving is not checked, so a picture never decides a
        // case.
        const QString folder = qEnvironmentVariable("KIV_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window->grabWindow().save(folder + '/' + QString::fromLatin1(name) + ".png");
    }

private Q_SLOTS:
    // Runs once before all cases. The style has to be chosen before any QML that imports the
    // controls is loaded, and quitting on the last closed window is turned off because cases close
    // their window and go on working. A skip here skips every case, so a machine where the server
    // cannot start reports no failures.
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QGuiApplication::setQuitOnLastWindowClosed(false);
        server = std::make_unique<ServerProcess>();
        if (!server->start()) QSKIP(qPrintable("kiv-server did not start: " + server->error));
        values = std::make_unique<service::SettingsKeyValueStore>(dir.path() + "/session.ini");
    }

    // Runs before each case, so a case begins with the window open and nobody signed in.
    void init() { openApp(); }
    // Runs after each case, failed ones included, so the next case gets a new application and the
    // ordinary pointer layout.
    void cleanup() {
        closeApp();
        touchDevices = false;
    }

    void signInTypeAndTheTextIsOnTheServer() {
        signInThroughTheBrowser();
        const bool editorShown = waitFor([&] { return item("editorSurface") != nullptr; });
        if (!editorShown) snapshot("no-editor");
        QVERIFY(editorShown);
        QQuickItem* editor = item("editorSurface");
        editor->forceActiveFocus();
        typeText("Hello from the desktop");
        // The note id stays empty until the draft is first saved, so a filled id is the sign that
        // the service has given the text a note.
        QVERIFY2(waitFor([&] { return !services->navigation()->noteId().isEmpty(); }),
                 "the draft was not saved");
        const QString id = services->navigation()->noteId();
        QVERIFY(waitFor([&] { return storedContent(id).contains("Hello from the desktop"); }));
        snapshot("note-page");

        // Typing and closing the window at once: the save goes out before the window goes.
        typeText(" and goodbye");
        window->close();
        // The stored text is read once after this wait, without polling: if the window could
        // disappear before the last save was done, the next check would fail.
        QVERIFY2(waitFor([&] { return !window->isVisible(); }), "the window did not close");
        const QString stored = storedContent(id);
        QVERIFY(stored.contains("Hello from the desktop and goodbye"));
        QVERIFY2(!stored.contains("Welcome to Kiv"), "the editor was built from another document");
    }

    void statisticsViewShowsTheServiceReport() {
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        services->navigation()->setView(QStringLiteral("stats"));
        QVERIFY(waitFor([&] { return item("statisticsDashboard") != nullptr; }));
        // The notes page is gone while the statistics show.
        QVERIFY(item("editorSurface") == nullptr);
        // The dashboard appears before its data, so the report's arrival is awaited separately
        // through the controller's status.
        const bool ready = waitFor(
            [&] { return services->stats()->status() == stats::StatsController::Status::Ready; });
        snapshot("statistics");
        QVERIFY2(ready, "the statistics report did not arrive");
        click(item("backToNotes"));
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
    }

    /// Names of the entities note `id` carries on the service ("type:name").
    QStringList storedEntities(const QString& id) {
        // Each entry is type, id and name joined by colons: an entity of type "book", id "b1" and
        // name "X" becomes "book:b1:X". Callers filter by substring, "note:" for links to notes
        // and ":X" for a name. Content that is empty or not JSON gives an empty list, so polling
        // just goes on.
        QStringList out;
        const QJsonObject envelope = QJsonDocument::fromJson(storedContent(id).toUtf8()).object();
        for (const QJsonValue& e : envelope.value("entities").toArray())
            out << e.toObject().value("type").toString() + ":" +
                       e.toObject().value("id").toString() + ":" +
                       e.toObject().value("name").toString();
        return out;
    }

    // The note's details and its similar notes. One case, one sign-in: the service allows ten a
    // minute from one address.
    void detailsOfAWrittenNoteShowTheSummaryAndLinkWhatTheyPropose() {
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        // Both seeded notes share the words sea, old, fisherman, big and fish with the text typed
        // below, so one can be linked from the hint and the other is left for the details sheet.
        seedNote("note-00005ea1", "An old fisherman at sea with a big fish");
        seedNote("note-00005ea2", "The sea, the old fisherman and the big fish again");
        item("editorSurface")->forceActiveFocus();
        typeText(
            "Read \"The Old Man and the Sea\" tonight: an old fisherman at sea and a big fish.");
        QVERIFY(waitFor([&] { return !services->navigation()->noteId().isEmpty(); }));
        const QString id = services->navigation()->noteId();
        // Saved now: more words bring the hint with a similar note beside the text.
        typeText(" The sea again.");
        const bool hinted = waitFor([&] {
            QQuickItem* hint = item("similarNoteHint");
            return hint && hint->isVisible();
        });
        snapshot("similar-hint");
        QVERIFY2(hinted, "no similar-note hint");
        click(item("similarNoteLink"));
        // Either outcome counts as gone, because the hint may be removed from the tree or merely
        // hidden.
        QVERIFY(waitFor([&] {
            QQuickItem* hint = item("similarNoteHint");
            return !hint || !hint->isVisible();
        }));
        QVERIFY(waitFor([&] { return storedEntities(id).filter("note:").size() == 1; }));
        // Kept so that the end of the case can show that links made from the details sheet were
        // added beside this one and did not replace it.
        const QString hintLinked = storedEntities(id).filter("note:").first();

        // The details: counts, the summary, a suggested book and the other similar note, each
        // linked from there.
        click(item("detailsButton"));
        QVERIFY(waitFor([&] { return item("noteDetailsSheet") || item("modalSheetPanel"); }));
        // The first sentence typed has 17 words and " The sea again." adds 3, which makes 20;
        // changing either text means changing this number.
        QCOMPARE(item("detailsWords")->property("value").toString(), QStringLiteral("20"));
        const bool summary = waitFor([&] { return item("aiSummary") != nullptr; });
        snapshot("details");
        if (!summary && item("aiStatusText"))
            qWarning() << "AI status:" << item("aiStatusText")->property("text").toString();
        QVERIFY2(summary, "no summary section");
        QVERIFY(!item("aiSummary")->property("body").toString().isEmpty());
        QVERIFY(waitFor([&] { return item("suggestionAdd") != nullptr; }));
        QVERIFY(waitFor([&] { return item("relatedLink") != nullptr; }));
        click(item("suggestionAdd"));
        // Only the number of rows is used after the click, since the items themselves may be
        // destroyed when the list updates.
        QList<QQuickItem*> rows;
        testing::findItems(window->contentItem(), "relatedLink", rows);
        scrollIntoView(item("relatedLink"));
        QTest::qWait(50);
        click(item("relatedLink"));
        // A linked note is no longer proposed, so exactly one row has to leave the list.
        QVERIFY(waitFor([&] {
            QList<QQuickItem*> left;
            testing::findItems(window->contentItem(), "relatedLink", left);
            return left.size() == rows.size() - 1;
        }));
        QVERIFY(waitFor([&] {
            const QStringList e = storedEntities(id);
            return e.filter("note:").size() == 2 && !e.filter(":The Old Man and the Sea").isEmpty();
        }));
        QVERIFY(storedEntities(id).contains(hintLinked));
        snapshot("details-linked");
        // Escape closes the sheet (the topmost layer).
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return item("aiSummary") == nullptr; }));
        removeNotes({"note-00005ea1", "note-00005ea2"});
    }

    void notificationShowsAsAToastAndDoneMarksItRead() {
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        // The users table has a row to read only because the sign-in above has already happened.
        const QString user = runSql("SELECT id FROM users LIMIT 1");
        QVERIFY(!user.isEmpty());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // `at` is an offset in milliseconds from now. The first arg() call fills %1 to %4 in one
        // pass, and the second then fills both places of %5, the creation and the update time.
        const auto insert = [&](const QString& id, const QString& kind, const QString& title,
                                qint64 at) {
            runSql(QString("INSERT INTO notifications (id, user_id, kind, status, title, body, "
                           "created_at_ms, updated_at_ms) VALUES ('%1', '%2', '%3', 'delivered', "
                           "'%4', 'Три дня подряд', %5, %5)")
                       .arg(id, user, kind, title)
                       .arg(now + at));
        };
        insert("n-streak", "writing_streak", "Серия записей", 0);
        // Newer, and still never a toast.
        insert("n-ai", "ai_suggestion", "Предложены связи", 1000);

        // The notifications are read when the signed-in application starts.
        closeApp();
        openApp();
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("notificationCard") != nullptr; }));
        // The streak's title is expected although the other notification is a second newer, which
        // shows that the choice goes by kind and not merely by time.
        QCOMPARE(item("notificationTitle")->property("text").toString(),
                 QStringLiteral("Серия записей"));
        snapshot("toast");

        click(item("notificationDone"));
        QVERIFY(waitFor([&] { return item("notificationCard") == nullptr; }));
        QCOMPARE(runSql("SELECT status FROM notifications WHERE id = 'n-streak'"),
                 QStringLiteral("read"));
        QCOMPARE(runSql("SELECT status FROM notifications WHERE id = 'n-ai'"),
                 QStringLiteral("delivered"));
        // With nothing shown, Escape does nothing to the suggestion.
        QTest::keyClick(window, Qt::Key_Escape);
        // There is no event to wait for when nothing should happen, so a fixed pause gives an
        // unwanted write time to reach the database.
        QTest::qWait(200);
        QCOMPARE(runSql("SELECT status FROM notifications WHERE id = 'n-ai'"),
                 QStringLiteral("delivered"));
    }

    void searchNarrowsTheList() {
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        seedNote("note-0000c0f1", "Coffee in the morning");
        seedNote("note-00000a1c", "A long walk");
        seedNote("note-0000c0f2", "Coffee at night");
        openDrawer();
        QVERIFY(waitFor([&] { return item("noteCard-note-00000a1c") != nullptr; }));
        QVERIFY(item("noteCard-note-0000c0f1"));
        // The click gives the search field the focus that typeText() depends on. The query is in
        // lower case while the titles start with a capital, so the case also covers matching
        // regardless of case.
        click(item("noteSearch"));
        typeText("coffee");
        // The list's rows, not its delegates: a delegate kept for reuse keeps its last name.
        auto* rows = item("noteList")->property("model").value<QAbstractItemModel*>();
        QVERIFY(rows);
        // Looks the id up in the model by the role named "noteId", starting at the first row and
        // stopping at one exact match.
        const auto listed = [&](const QString& id) {
            return !rows->match(rows->index(0, 0), rows->roleNames().key("noteId"), id, 1,
                                Qt::MatchExactly)
                        .isEmpty();
        };
        // All three conditions are tested in the same poll, so neither the list before filtering
        // nor a momentarily empty one can pass.
        QVERIFY(waitFor([&] {
            return listed("note-0000c0f1") && listed("note-0000c0f2") && !listed("note-00000a1c");
        }));
        snapshot("note-list-search");
    }

    void deleteFromTheCardMenuOrASwipeRemovesTheNoteOnTheServer() {
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        seedNote("note-0000de1e", "Delete me");
        seedNote("note-0000cee9", "Keep me");
        openDrawer();
        QVERIFY(waitFor([&] { return item("noteCard-note-0000de1e") != nullptr; }));
        QQuickItem* card = item("noteCard-note-0000de1e");
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        QTest::mouseClick(window, Qt::RightButton, {}, centre.toPoint());
        const bool shown = waitFor([&] { return item("cardDeleteItem") != nullptr; }, 3000);
        snapshot("card-menu-debug");
        QVERIFY(shown);
        QCOMPARE(item("cardDeleteItem")->property("text").toString().contains("Удалить заметку"),
                 true);
        snapshot("card-menu");
        click(item("cardDeleteItem"));
        int status = 0;
        QVERIFY(waitFor([&] {
            getJson("api", "/notes/note-0000de1e", &status);
            return status == 404;
        }));
        // The list's rows, not its delegates: a delegate kept for reuse keeps its last name.
        auto* rows = item("noteList")->property("model").value<QAbstractItemModel*>();
        QVERIFY(rows);
        const auto listed = [&](const QString& id) {
            return !rows->match(rows->index(0, 0), rows->roleNames().key("noteId"), id, 1,
                                Qt::MatchExactly)
                        .isEmpty();
        };
        QVERIFY(waitFor([&] { return !listed("note-0000de1e"); }));
        QVERIFY(listed("note-0000cee9"));
        snapshot("card-deleted");
        // The neighbouring note must survive on the server as well, not only in the list.
        getJson("api", "/notes/note-0000cee9", &status);
        QCOMPARE(status, 200);

        // The same session on a touch screen (no second sign-in: the service allows ten a
        // minute from one address): a swipe reveals the delete button instead.
        engine.reset();
        services.reset();
        touchDevices = true;
        openApp();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        QVERIFY(services->layout()->touchLayout());
        seedNote("note-0000de1f", "Swipe me away");
        openDrawer();
        QVERIFY(waitFor([&] { return item("noteCard-note-0000de1f") != nullptr; }));
        QQuickItem* swiped = item("noteCard-note-0000de1f");
        QPointingDevice* finger = QTest::createTouchDevice();
        const QPoint start =
            swiped->mapToScene(QPointF(swiped->width() * 0.6, 14)).toPoint();  // on the title
        // Drags the finger `dx` pixels to the left in steps of 5 and releases it there: swipe(30)
        // makes six moves, swipe(40) eight. The intermediate moves let the drag be recognised as a
        // movement instead of a jump.
        const auto swipe = [&](int dx) {
            QTest::touchEvent(window, finger).press(0, start);
            for (int x = 5; x <= dx; x += 5)
                QTest::touchEvent(window, finger).move(0, start - QPoint(x, 0));
            QTest::touchEvent(window, finger).release(0, start - QPoint(dx, 0));
        };
        const auto button = [&] { return item("swipeDelete-note-0000de1f"); };  // when shown
        // 30 pixels must be too short to open the card and the 40 used below must be enough, so
        // the two calls enclose the opening distance.
        swipe(30);
        QTest::qWait(400);  // snaps back
        QVERIFY(!button());
        QVERIFY2(services->navigation()->noteId() != "note-0000de1f",
                 "the click ending a swipe opened the note");
        swipe(40);
        QVERIFY(waitFor([&] { return button() && button()->isEnabled(); }));
        QTest::qWait(300);  // the card settles
        snapshot("swipe-open");
        const QPoint tap =
            button()->mapToScene(QPointF(button()->width() / 2, button()->height() / 2)).toPoint();
        QTest::touchEvent(window, finger).press(0, tap);
        QTest::touchEvent(window, finger).release(0, tap);
        // The variable still holds 200 from the check of the kept note, so it is cleared before it
        // is used for another one.
        status = 0;
        QVERIFY(waitFor([&] {
            getJson("api", "/notes/note-0000de1f", &status);
            return status == 404;
        }));
    }

    void interfaceFlagToggledInTheDrawerIsInTheProfile() {
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        openDrawer();
        click(item("accountButton"));
        QVERIFY(waitFor([&] { return item("flag-editorRoundedSurface") != nullptr; }));
        QTest::qWait(350);  // the layers' cross-fade
        // The starting value is read instead of assumed, so the case holds whichever way the flag
        // is set at first.
        const bool before = item("flag-editorRoundedSurface")->property("checked").toBool();
        snapshot("drawer-settings");
        click(item("flag-editorRoundedSurface"));
        QVERIFY(waitFor([&] {
            const QJsonValue me = getJson("auth", "/auth/me");
            const QJsonValue flag = me.toObject()["user"]
                                        .toObject()["settings"]
                                        .toObject()["featureFlags"]
                                        .toObject()["editorRoundedSurface"];
            // isBool() matters because a missing flag converts to false: with the switch on at
            // first, an absent value would otherwise pass as switched off.
            return flag.isBool() && flag.toBool() == !before;
        }));
        // Checked after the profile, so the switch has to agree with the stored value and not only
        // with the press.
        QVERIFY(waitFor([&] {
            return item("flag-editorRoundedSurface")->property("checked").toBool() == !before;
        }));
        // Escape closes the drawer and brings back its content layer.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return item("noteListPanel") == nullptr; }));
    }

    void serverErrorShowsUntilRetrySucceeds() {
        // Set after init() has opened the window but before signing in, so the session request
        // that follows the sign-in meets the 503.
        transport->failSession = true;
        signInThroughTheBrowser();
        QVERIFY(waitFor([&] { return item("serverErrorScreen") != nullptr; }));
        QQuickItem* heading = item("serverErrorHeading");
        QVERIFY(heading);
        QCOMPARE(heading->property("text").toString(), QStringLiteral("Заметки не открылись"));
        QCOMPARE(item("serverErrorKicker")->property("text").toString(),
                 QStringLiteral("Сессия заметок"));
        QCOMPARE(item("retryServer")->property("text").toString(), QStringLiteral("Повторить"));
        snapshot("server-error");
        // The fault has to be lifted before the button is pressed, or the retry would get the same
        // answer again.
        transport->failSession = false;
        click(item("retryServer"));
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
        QVERIFY(!item("serverErrorScreen"));
    }
};

}  // namespace kiv

// The class with Q_OBJECT is defined in this source file, so its generated moc code is included
// below, where the full class definition is visible.
QTEST_MAIN(kiv::AppFlowTest)
#include "app_flow_test.moc"
