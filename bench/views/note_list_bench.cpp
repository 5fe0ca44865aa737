// The note list against real kiv-servers, side by side in one run:
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/kiv_note_list_bench
//
// Two servers are seeded through their API, one with 10,000 notes and one with 100, and the app's
// composition root signs in to each. Seeding 10,000 notes takes minutes (every save is a synced
// write), so each seeded database is kept in ~/.cache/kiv-bench under a name made of the note
// count, the seed's version and a hash of the kiv-server binary, and copied into the next run's
// server before it starts; KIV_BENCH_RESEED=1 seeds afresh.
//
// BM_FirstPage10kVs100 builds the note list panel from an empty cache and waits for the first
// page drawn in the window, against each server in turn; `ratio` is the 10,000 notes' time over
// the 100 notes' (target at most 2).
// BM_GroupWeekVsDay10k regroups the 10,000 summaries the server sent into a fresh list model by
// ISO week and by day; `ratio` is week over day.
// BM_ScrollFrames10k loads every page into the panel, then scrolls the whole list one window
// height a frame; `p99_ms` is the 99th percentile frame interval, `idle_ms` the median interval
// of frames with nothing changing, `ratio` their quotient. With KIV_SCREENSHOT_DIR set, a few of
// the frames are saved there (the frames after them are not timed).
// BM_Memory10k measures what the app holds with the 10,000 notes listed, after the 100 notes'
// root, window and server are gone and freed memory is handed back: `rss_mb` the resident memory
// (goal under 200 MB), `heap_mb` the heap in use, `kb_per_note` the heap the listed notes add over
// the first page, per note.

#include "app_window.h"
#include "service/cache/query_keys.h"
#include "service/http/network_transport.h"
#include "shell/render_choice.h"
#include "shell/shell_run.h"
#include "tests/support/server_child_process.h"
#include "views/services/app_services.h"
#include "views/services/note_list_controller.h"
#include "views/services/note_list_model.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace kiv::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 600000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

using testing::ScriptedBrowser;

constexpr char kPanelQml[] = R"(
import QtQuick
import QtQuick.Window
import Kiv.Views
import Kiv.Services
Window {
    width: 440; height: 900; visible: true
    property alias list: listController
    NotesWorkspaceController { id: controller; services: Services }
    NoteListController { id: listController; controller: controller }
    NoteListPanel { anchors.fill: parent; anchors.margins: 12; controller: controller; list: listController }
}
)";

/// Bumped whenever `Site::seed` stores different notes.
constexpr int kSeedVersion = 1;

/// Where the seeded database of `notes` notes is kept between runs: the name holds everything
/// that shapes its content, so a changed server or seed never reuses an old one.
QString seedCachePath(int notes) {
    static const QByteArray serverHash = [] {
        QFile binary(service::testing::serverBinary());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (binary.open(QIODevice::ReadOnly)) hash.addData(&binary);
        return hash.result().toHex().left(16);
    }();
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/kiv-bench";
    QDir().mkpath(dir);
    return QStringLiteral("%1/notes-%2-v%3-%4.db")
        .arg(dir)
        .arg(notes)
        .arg(kSeedVersion)
        .arg(QString::fromLatin1(serverHash));
}

/// One-statement integer answer from the SQLite file `path`; -1 when it could not be read.
qint64 sqliteCount(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    qint64 out = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            out = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

/// Copies the live database at `from` (WAL included) to `to` through a temporary file, so a
/// reader never sees half a copy.
bool backupDatabase(const QString& from, const QString& to) {
    const QString partial = to + ".partial";
    QFile::remove(partial);
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    bool ok = sqlite3_open(from.toUtf8().constData(), &src) == SQLITE_OK &&
              sqlite3_open(partial.toUtf8().constData(), &dst) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(src, 10000);
        sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    QFile::remove(to);
    return ok && QFile::rename(partial, to);
}

/// One signed-in app root against its own seeded server, and a window with the note list panel.
struct Site {
    service::testing::ServerProcess server;
    QTemporaryDir dir;
    service::NetworkTransport network;
    service::MemorySecretStore secrets;
    std::unique_ptr<service::SettingsKeyValueStore> values;
    ScriptedBrowser browser;
    std::unique_ptr<views::AppServices> services;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<QObject> window;

    bool start(int notes) {
        const QString cached = seedCachePath(notes);
        const QString database = server.dataDir() + "/kiv.db";
        const bool reuse = qEnvironmentVariableIntValue("KIV_BENCH_RESEED") == 0 &&
                           QFile::exists(cached) && QFile::copy(cached, database);
        if (!server.start()) {
            std::fprintf(stderr, "kiv-server: %s\n", qPrintable(server.error));
            return false;
        }
        values = std::make_unique<service::SettingsKeyValueStore>(dir.path() + "/session.ini");
        views::AppServicesConfig config;
        config.transport = &network;
        config.secrets = &secrets;
        config.values = values.get();
        config.browser = &browser;
        config.environment = server.environment();
        config.journalFolder = dir.path() + "/journal";
        config.lockFilePath = dir.path() + "/refresh.lock";
        config.followPlatform = false;
        services = std::make_unique<views::AppServices>(std::move(config));
        services->begin();
        waitFor([&] { return services->state() == views::AppServices::State::SignIn; }, 20000);
        bool asked = false;
        [](views::AppServices* s, bool* asked) -> QCoro::Task<> {
            co_await s->session()->signIn(QStringLiteral("local"));
            *asked = true;
        }(services.get(), &asked);
        if (!waitFor([&] { return services->state() == views::AppServices::State::Application; },
                     30000))
            return false;
        // The copy serves only the user it was seeded for (the server's local user).
        if (reuse && sqliteCount(database, "SELECT COUNT(*) FROM users") == 1 &&
            sqliteCount(database, "SELECT COUNT(*) FROM notes") == notes)
            return true;
        if (!seed(notes)) return false;
        if (!reuse && !backupDatabase(database, cached))
            std::fprintf(stderr, "the seeded notes could not be kept in %s\n", qPrintable(cached));
        return true;
    }

    /// Note `i`'s content: a paragraph, and on every third note a mood, on every other note one
    /// to four entities (chips, and "+N" past two).
    static QString noteContent(int i) {
        static const char* const kTypes[] = {"book", "project", "person", "note", "other"};
        const QString text = QStringLiteral(
                                 "Day %1: a walk, some coffee and a page of notes about the "
                                 "week, the people met and the books read along the way.")
                                 .arg(i);
        const QJsonObject document{
            {"id", QStringLiteral("doc-%1").arg(i)},
            {"version", 1},
            {"blocks",
             QJsonArray{QJsonObject{
                 {"id", "b0"},
                 {"type", "paragraph"},
                 {"attrs", QJsonObject{}},
                 {"content", QJsonArray{QJsonObject{{"text", text}, {"marks", QJsonArray{}}}}},
                 {"children", QJsonArray{}},
                 {"annotations", QJsonArray{}}}}},
            {"crossBlockAnnotations", QJsonArray{}}};
        QJsonObject envelope{{"format", "kiv.document"}, {"version", 1}, {"document", document}};
        if (i % 2 == 0) {
            QJsonArray entities;
            for (int e = 0; e <= (i / 2) % 4; ++e)
                entities.append(
                    QJsonObject{{"type", kTypes[(i + e) % 5]},
                                {"name", QStringLiteral("Entity %1").arg((i * 7 + e * 13) % 97)}});
            envelope.insert("entities", entities);
        }
        if (i % 3 == 0) envelope.insert("mood", QJsonObject{{"value", (i * 37) % 101}});
        return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    }

    /// Stores `count` notes, a few a day going back in time, some with a mood and entities.
    bool seed(int count) {
        int done = 0;
        bool failed = false;
        const QDateTime base(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("note-%1").arg(i, 8, 16, QLatin1Char('0'));
            const QString content = noteContent(i);
            [](service::BackendClient* b, QString id, QString title, QString content, int* done,
               bool* failed) -> QCoro::Task<> {
                try {
                    co_await b->putNote(id, title, content, std::nullopt);
                } catch (...) {
                    *failed = true;
                }
                ++*done;
            }(&services->backend(), id,
                             QStringLiteral("Note %1 of %2")
                                 .arg(i)
                                 .arg(base.addSecs(-i * 7200).toString(Qt::ISODate)),
                             content, &done, &failed);
            // A few requests in flight at a time.
            if (i % 8 == 7) waitFor([&] { return done > i - 4; });
        }
        waitFor([&] { return done == count; });
        return !failed && spreadOverTime();
    }

    /// The service stamps every save with its own time; a journal is written over months, so
    /// the notes' times are moved back two hours a note in the server's database.
    bool spreadOverTime() {
        sqlite3* db = nullptr;
        const QByteArray path = (server.dataDir() + "/kiv.db").toUtf8();
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK) return false;
        sqlite3_busy_timeout(db, 10000);
        const int rc =
            sqlite3_exec(db, "UPDATE notes SET updated_at_ms = updated_at_ms - rowid * 7200000",
                         nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    }

    /// A fresh panel over an empty note cache; answers the seconds until its first page is drawn.
    double openPanel() {
        window.reset();
        services->cache().removeQueries(service::queryKeys::backendNotesListInfinite(), false);
        services->cache().removeQueries(QJsonArray{QStringLiteral("backend")}, false);
        if (!engine) {
            engine = std::make_unique<QQmlApplicationEngine>();
            engine->addImportPath(QStringLiteral("qrc:/"));
            views::AppServices::attach(*engine, *services);
        }
        const auto t0 = SteadyClock::now();
        QQmlComponent component(engine.get());
        component.setData(kPanelQml, QUrl(QStringLiteral("qrc:/bench/Panel.qml")));
        window.reset(component.create());
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return -1;
        }
        auto* quick = qobject_cast<QQuickWindow*>(window.get());
        bool drawn = false;
        bool listed = false;
        QObject receiver;  // drops swaps still queued when this returns
        QObject::connect(quick, &QQuickWindow::frameSwapped, &receiver, [&] { drawn = listed; });
        waitFor([&] {
            listed = listed || list()->model()->noteCount() > 0;
            if (listed && !drawn) quick->update();
            return drawn;
        });
        return std::chrono::duration<double>(SteadyClock::now() - t0).count();
    }

    views::NoteListController* list() const {
        return window->property("list").value<views::NoteListController*>();
    }
    QQuickWindow* quickWindow() const { return qobject_cast<QQuickWindow*>(window.get()); }
};

Site* g_big = nullptr;
std::unique_ptr<Site> g_small;

/// The heap in use (small blocks and mapped ones), in bytes.
double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The heap with the big site's first page listed, how many notes that page held, and the heap
// right after every page arrived.
double g_firstPageHeap = 0;
int g_firstPageNotes = 0;
double g_allPagesHeap = 0;

void BM_FirstPage10kVs100(benchmark::State& state) {
    if (!g_small) {
        state.SkipWithError("the 100 notes' site is gone");
        return;
    }
    double big = 0, small = 0;
    int rounds = 0;
    for (auto _ : state) {
        big += g_big->openPanel();
        small += g_small->openPanel();
        ++rounds;
    }
    state.counters["big_ms"] = big * 1000 / rounds;
    state.counters["small_ms"] = small * 1000 / rounds;
    state.counters["ratio"] = big / small;
}
BENCHMARK(BM_FirstPage10kVs100)->Unit(benchmark::kMillisecond)->Iterations(10);

/// Every page of the big site's list loaded into its panel.
QList<QJsonObject> loadEverything() {
    if (!g_big->window) g_big->openPanel();
    views::NoteListController* list = g_big->list();
    if (g_firstPageNotes == 0) {
        malloc_trim(0);
        g_firstPageHeap = heapBytes();
        g_firstPageNotes = list->model()->noteCount();
    }
    waitFor([&] {
        if (!list->hasMore() && !list->loadingMore()) return true;
        list->fetchMore();
        return false;
    });
    if (g_allPagesHeap == 0) {
        malloc_trim(0);
        g_allPagesHeap = heapBytes();
    }
    return list->model()->notes();
}

void BM_GroupWeekVsDay10k(benchmark::State& state) {
    const QList<QJsonObject> notes = loadEverything();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    double week = 0, day = 0;
    int rounds = 0;
    for (auto _ : state) {
        {
            views::NoteListModel model;
            const auto t0 = SteadyClock::now();
            model.setNotes(notes, views::GroupMode::Week, now);
            week += std::chrono::duration<double>(SteadyClock::now() - t0).count();
        }
        {
            views::NoteListModel model;
            const auto t0 = SteadyClock::now();
            model.setNotes(notes, views::GroupMode::Day, now);
            day += std::chrono::duration<double>(SteadyClock::now() - t0).count();
        }
        ++rounds;
    }
    state.counters["notes"] = notes.size();
    state.counters["week_ms"] = week * 1000 / rounds;
    state.counters["day_ms"] = day * 1000 / rounds;
    state.counters["ratio"] = week / day;
}
BENCHMARK(BM_GroupWeekVsDay10k)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

void BM_ScrollFrames10k(benchmark::State& state) {
    loadEverything();
    QQuickWindow* window = g_big->quickWindow();
    auto* view = window->findChild<QQuickItem*>(QStringLiteral("noteList"));
    if (!view) {
        state.SkipWithError("no list view");
        return;
    }
    const QString shots = qEnvironmentVariable("KIV_SCREENSHOT_DIR");
    std::vector<double> scrolling, idle;
    SteadyClock::time_point last;
    bool measuring = false;
    std::vector<double>* into = &scrolling;
    int swaps = 0;
    // The swaps arrive as posted events; with this as their receiver, any still queued when
    // the benchmark returns are dropped instead of reaching its gone locals.
    QObject receiver;
    QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&] {
        const auto now = SteadyClock::now();
        if (measuring)
            into->push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        measuring = true;
        ++swaps;
    });
    const auto nextFrame = [&](const std::function<void()>& change) {
        const int before = swaps;
        change();
        waitFor([&] { return swaps > before; });
    };
    for (auto _ : state) {
        // Idle: frames asked for with nothing changed.
        into = &idle;
        measuring = false;
        for (int i = 0; i < 60; ++i) nextFrame([&] { window->update(); });
        // Scrolling the whole list, one window height a frame.
        into = &scrolling;
        measuring = false;
        view->setProperty("contentY", 0);
        const double end = view->property("contentHeight").toDouble() - view->height();
        int frame = 0;
        for (double y = 0; y <= end; y += view->height(), ++frame) {
            nextFrame([&] { view->setProperty("contentY", y); });
            // A few frames to compare the list's look between builds.
            if (!shots.isEmpty() && (frame < 3 || frame % 250 == 0)) {
                window->grabWindow().save(QStringLiteral("%1/note-list-%2.png")
                                              .arg(shots)
                                              .arg(frame, 4, 10, QLatin1Char('0')));
                measuring = false;  // the grab's time is no frame's
            }
        }
    }
    const double p99 = percentile(scrolling, 0.99);
    const double idleMedian = percentile(idle, 0.5);
    state.counters["frames"] = static_cast<double>(scrolling.size());
    state.counters["p99_ms"] = p99;
    state.counters["p50_ms"] = percentile(scrolling, 0.5);
    state.counters["idle_ms"] = idleMedian;
    state.counters["ratio"] = idleMedian > 0 ? p99 / idleMedian : 0;
}
BENCHMARK(BM_ScrollFrames10k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Memory10k(benchmark::State& state) {
    loadEverything();
    // What the app holds: one root with the notes listed, without the other site.
    g_small.reset();
    for (auto _ : state) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        malloc_trim(0);
    }
    const int notes = g_big->list()->model()->noteCount();
    state.counters["notes"] = notes;
    state.counters["rss_mb"] = residentMb();
    state.counters["heap_mb"] = heapBytes() / (1024 * 1024);
    state.counters["kb_per_note"] = notes > g_firstPageNotes ? (g_allPagesHeap - g_firstPageHeap) /
                                                                   1024 / (notes - g_firstPageNotes)
                                                             : 0;
}
BENCHMARK(BM_Memory10k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kiv::bench

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    kiv::useRendererOfThisMachine();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kiv-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("kiv-note-list-bench"));
    benchmark::Initialize(&argc, argv);
    // The QML modules come with the shell's run procedure.
    [[maybe_unused]] volatile auto keep = &kiv::openMainWindow;
    kiv::bench::Site big;
    auto small = std::make_unique<kiv::bench::Site>();
    if (!big.start(10000) || !small->start(100)) {
        std::fprintf(stderr, "the servers could not be seeded\n");
        return 1;
    }
    kiv::bench::g_big = &big;
    kiv::bench::g_small = std::move(small);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kiv::bench::g_small.reset();
    return 0;
}
