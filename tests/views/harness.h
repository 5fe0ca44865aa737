#pragma once

// The application's composition root around the in-memory notes service and a fake clock.

#include "fake_notes_service.h"
#include "service/auth/stores.h"
#include "tests/support/document_builders.h"
#include "views/services/app_services.h"
#include "views/services/notes_workspace.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kiv::views::testing {

class NoBrowser final : public service::ExternalBrowser {
public:
    void open(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};

/// Runs queued events until nothing is left (coroutines resumed from the event loop included,
/// and saves whose content was being written out on the writer's thread: each such save takes
/// a few more turns of the loop).
inline void settle() {
    for (int i = 0; i < 10; ++i) {
        NoteSaveQueue::waitForContents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

/// The note `noteId` as the editor hands it over: one plain paragraph a line.
inline kiv::Document docWith(const QString& noteId, const QStringList& paragraphs) {
    std::vector<kiv::test::B> blocks;
    for (const QString& line : paragraphs) blocks.push_back({.text = line.toStdString()});
    return kiv::test::makeDoc(blocks, 1, noteId.toStdString());
}

struct Harness {
    ManualScheduler clock;
    FakeNotesService server;
    service::MemorySecretStore secrets;
    service::MemoryKeyValueStore values;
    NoBrowser browser;
    QTemporaryDir dir;
    std::unique_ptr<AppServices> services;
    /// The pointing devices the layout reads (a mouse unless a test says otherwise; then
    /// `services->layout()->refresh()`).
    PointerDevices devices;

    explicit Harness(const QString& address = QStringLiteral("/")) { build(address); }

    void build(const QString& address = QStringLiteral("/")) {
        AppServicesConfig config;
        config.transport = &server;
        config.clock = &clock;
        config.secrets = &secrets;
        config.values = &values;
        config.browser = &browser;
        config.environment.apiBaseUrl = QStringLiteral("http://api.test");
        config.environment.authBaseUrl = QStringLiteral("http://auth.test");
        config.environment.aiBaseUrl = QStringLiteral("http://ai.test");
        config.environment.statsBaseUrl = QStringLiteral("http://stats.test");
        config.environment.notificationsBaseUrl = QStringLiteral("http://notifications.test");
        config.startAddress = address;
        config.journalFolder = dir.path() + QStringLiteral("/journal");
        config.devices = [this] { return devices; };
        config.followPlatform = false;
        services = std::make_unique<AppServices>(std::move(config));
    }

    /// Signs user `id` in with tokens valid for an hour of the fake clock.
    void signIn(const QString& id = QStringLiteral("u1")) {
        QJsonObject user{{"id", id}, {"email", id + "@example.com"}, {"settings", QJsonObject{}}};
        service::AuthTokens tokens{QStringLiteral("access-") + id, QStringLiteral("refresh-") + id,
                                   double(clock.nowMs() + 3600'000)};
        bool done = false;
        [](service::AuthSessionStore* store, QJsonObject user, service::AuthTokens tokens,
           bool* done) -> QCoro::Task<> {
            co_await store->signIn(user, tokens);
            *done = true;
        }(&services->store(), user, tokens, &done);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
        settle();
    }

    /// A note stored on the service with one paragraph of `text`.
    void storeNote(const QString& id, const QString& title, const QString& updatedAt,
                   double version = 1) {
        server.notes[id] = StoredNote{title, title, version, updatedAt, {}, {}};
    }

    void advance(qint64 ms) {
        clock.advance(ms);
        settle();
    }
};

}  // namespace kiv::views::testing
