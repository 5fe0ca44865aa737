#pragma once

// Kiv Desktop's real window and views, signed in and open on one stored note of `blocks`
// blocks, served by the in-memory notes service of the views' tests: the application the
// start-up, key and autosave measurements drive. The clock is the system's unless one is given.

#include "bench_document.h"
#include "editor/surface/editor_surface_item.h"
#include "fake_notes_service.h"
#include "service/auth/stores.h"
#include "service/clients/notes.h"
#include "service/core/clock.h"
#include "shell/app_description.h"
#include "shell/shell_run.h"
#include "views/services/app_services.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include <time.h>

namespace kiv::bench {

inline constexpr auto kBenchNoteId = "note-bench";

class NowhereBrowser final : public service::ExternalBrowser {
public:
    void open(const QUrl&) override {}
};

/// The visible item named `name` under `item`, depth first.
inline QQuickItem* findVisibleItem(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisibleItem(child, name)) return found;
    return nullptr;
}

/// CPU time of the calling thread, in nanoseconds.
inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

/// The in-memory service behind a transport that counts the CPU time spent inside it: its
/// parsing of a request stands for the server's work, not the application's.
class CountingTransport final : public service::Transport {
public:
    explicit CountingTransport(service::Transport& inner) : m_inner(inner) {}
    qint64 insideNs = 0;
    QCoro::Task<service::Response> send(service::Request request) override {
        const qint64 start = threadCpuNs();
        // The service answers before its task first suspends.
        QCoro::Task<service::Response> answer = m_inner.send(std::move(request));
        insideNs += threadCpuNs() - start;
        co_return co_await std::move(answer);
    }

private:
    service::Transport& m_inner;
};

struct NoteApp {
    views::testing::FakeNotesService server;
    CountingTransport transport{server};
    service::MemorySecretStore secrets;
    service::MemoryKeyValueStore values;
    NowhereBrowser browser;
    QTemporaryDir dir;
    std::size_t blocks = 0;
    std::unique_ptr<views::AppServices> services;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    /// The stored content of the note of `blockCount` blocks, as the service keeps it.
    static QString storedContent(std::size_t blockCount, const Clock& now) {
        return service::serializeNoteContent(makeDocument(blockCount, kBenchNoteId), {},
                                             std::nullopt, now);
    }

    /// Builds the services signed in as "u1" with the note stored; `clock` null: the system's.
    /// `content`: the note as stored (empty: made here, which a start-up measurement should not
    /// count, as the service holds it before the application starts).
    explicit NoteApp(std::size_t blockCount, Scheduler* clock = nullptr, QString content = {})
        : blocks(blockCount) {
        service::SystemScheduler& system = service::SystemScheduler::instance();
        const Clock& now = clock ? *clock : system;
        if (content.isEmpty()) content = storedContent(blocks, now);
        server.notes[QString::fromLatin1(kBenchNoteId)] =
            views::testing::StoredNote{QStringLiteral("A long note"),
                                       std::move(content),
                                       1,
                                       QStringLiteral("2026-01-01T00:00:00.000Z"),
                                       QJsonArray(),
                                       QJsonValue()};
        views::AppServicesConfig config;
        config.transport = &transport;
        config.clock = clock;
        config.secrets = &secrets;
        config.values = &values;
        config.browser = &browser;
        for (QString* url : {&config.environment.apiBaseUrl, &config.environment.authBaseUrl,
                             &config.environment.aiBaseUrl, &config.environment.statsBaseUrl,
                             &config.environment.notificationsBaseUrl})
            *url = QStringLiteral("http://service.test");
        // Started on the note's address, as a window reopened on a note is.
        config.startAddress = QStringLiteral("/?noteId=") + QString::fromLatin1(kBenchNoteId);
        config.journalFolder = dir.path() + QStringLiteral("/journal");
        config.lockFilePath = dir.path() + QStringLiteral("/refresh.lock");
        config.followPlatform = false;
        services = std::make_unique<views::AppServices>(std::move(config));

        const QJsonObject user{
            {"id", "u1"}, {"email", "u1@example.com"}, {"settings", QJsonObject{}}};
        const service::AuthTokens tokens{QStringLiteral("access-u1"), QStringLiteral("refresh-u1"),
                                         double(now.nowMs() + 24 * 3600'000)};
        bool done = false;
        [](service::AuthSessionStore* store, QJsonObject user, service::AuthTokens tokens,
           bool* done) -> QCoro::Task<> {
            co_await store->signIn(user, tokens);
            *done = true;
        }(&services->store(), user, tokens, &done);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    /// Starts the services and opens the main window (as the entry does); false with `error`.
    bool open(QString* error) {
        engine = std::make_unique<QQmlApplicationEngine>();
        views::AppServices::attach(*engine, *services);
        services->begin();
        window = openMainWindow(*engine, buildAppDescription(), error);
        return window != nullptr;
    }

    /// The note page's editable surface once it shows the whole note; else null.
    [[nodiscard]] EditorSurface* surface() const {
        if (!window) return nullptr;
        auto* surface = qobject_cast<EditorSurface*>(
            findVisibleItem(window->contentItem(), QStringLiteral("editorSurface")));
        if (!surface || surface->blockCount() != static_cast<int>(blocks)) return nullptr;
        return surface;
    }
};

}  // namespace kiv::bench
