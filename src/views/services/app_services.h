#pragma once

// The composition root of the application: the one place that creates the clock, transports,
// stores, sign-in session, server-state cache, clients and the controllers that outlive a view,
// in dependency order, and destroys them in reverse. The views reach it as the `Services`
// singleton; tests build the same root around a scripted transport and a fake clock.

#include "views/services/layout_context.h"
#include "views/services/notification_toast_controller.h"
#include "views/services/view_context.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlEngine>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/auth_client.h"
#include "service/auth/login_listener.h"
#include "service/auth/providers_controller.h"
#include "service/auth/session_controller.h"
#include "service/auth/session_manager.h"
#include "service/cache/query_client.h"
#include "service/clients/ai_client.h"
#include "service/clients/backend_client.h"
#include "service/clients/notifications_provider.h"
#include "service/settings/settings_controller.h"
#include "stats/data/stats_client.h"
#include "stats/stats_controller.h"
#include "views/services/note_journal.h"
#include "views/services/note_save_queue.h"
#endif

#include <memory>

namespace kiv::service {
class NetworkTransport;
}

namespace kiv::views {

/// Opens addresses with the platform's URL opener (QDesktopServices).
class DesktopBrowser final : public service::ExternalBrowser {
public:
    void open(const QUrl& url) override;
};

/// What the root is built from. Every pointer left null gets the real thing, owned by the root.
struct AppServicesConfig {
    service::Transport* transport = nullptr;  // the plain transport
    Scheduler* clock = nullptr;
    service::Random* random = nullptr;
    service::SecretStore* secrets = nullptr;
    service::KeyValueStore* values = nullptr;
    service::ExternalBrowser* browser = nullptr;
    service::Environment environment = service::Environment::current();
    QString startAddress = QStringLiteral("/");
    QString runtime = QStringLiteral("desktop");
    QString journalFolder;  // empty: the user's data folder
    QString lockFilePath;   // empty: no OS file lock
    LayoutContext::DeviceSource devices;
    /// Whether window activation and the network state reach the cache.
    bool followPlatform = true;
};

class AppServices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Services)
    QML_SINGLETON
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(kiv::service::SessionController* session READ session CONSTANT)
    Q_PROPERTY(kiv::service::ProvidersController* providers READ providers CONSTANT)
    Q_PROPERTY(kiv::service::FlagsController* flags READ flags CONSTANT)
    Q_PROPERTY(kiv::views::ViewContext* navigation READ navigation CONSTANT)
    Q_PROPERTY(kiv::views::LayoutContext* layout READ layout CONSTANT)
    Q_PROPERTY(kiv::stats::StatsController* stats READ stats CONSTANT)
    Q_PROPERTY(kiv::views::NotificationToastController* toast READ toast CONSTANT)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
public:
    /// The three top-level states of the views.
    enum class State { Loading, SignIn, Application };
    Q_ENUM(State)

    /// Not default-constructible on purpose: QML then builds the singleton through `create`.
    explicit AppServices(AppServicesConfig config, QObject* parent = nullptr);
    ~AppServices() override;

    /// The singleton factory: the root attached to `engine`, else a detached root that never
    /// starts (it sends nothing and stays on the loading screen).
    static AppServices* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    /// Hands `root` to every `Services` read on `engine`. The root must outlive the engine.
    static void attach(QQmlEngine& engine, AppServices& root);

    /// The start step: takes tokens from `fragment`, else the stored session, then asks for the
    /// profile.
    QCoro::Task<> start(QString fragment = {});
    /// Starts `start` without waiting.
    void begin();

    [[nodiscard]] State state() const;
    [[nodiscard]] service::SessionController* session() const { return m_sessionController.get(); }
    [[nodiscard]] service::ProvidersController* providers() const { return m_providers.get(); }
    [[nodiscard]] service::FlagsController* flags() const { return m_flags.get(); }
    [[nodiscard]] ViewContext* navigation() const { return m_view.get(); }
    [[nodiscard]] LayoutContext* layout() const { return m_layout.get(); }
    [[nodiscard]] bool closing() const { return m_closing; }
    /// The statistics view's controller, made on the first read: its report query starts then, so
    /// only the statistics view (shown to a signed-in user) reads it.
    [[nodiscard]] stats::StatsController* stats();
    /// The toast over the signed-in user's notifications (none shown while signed out).
    [[nodiscard]] NotificationToastController* toast() const { return m_toast.get(); }
    /// The signed-in application's notifications; null outside it.
    [[nodiscard]] service::NotificationsProvider* notifications() const {
        return m_notifications.get();
    }

    [[nodiscard]] Scheduler& clock() const { return *m_clock; }
    [[nodiscard]] service::Random& random() const { return *m_random; }
    [[nodiscard]] service::QueryClient& cache() const { return *m_cache; }
    [[nodiscard]] service::BackendClient& backend() const { return *m_backend; }
    [[nodiscard]] service::AiClient& ai() const { return *m_ai; }
    [[nodiscard]] service::AuthClient& auth() const { return *m_auth; }
    [[nodiscard]] service::SessionManager& manager() const { return *m_manager; }
    [[nodiscard]] service::AuthSessionStore& store() const { return *m_store; }
    [[nodiscard]] NoteSaveQueue& saves() const { return *m_saves; }
    [[nodiscard]] NoteJournal& journal() const { return *m_journal; }
    /// The signed-in user's id; empty without one.
    [[nodiscard]] QString userId() const;

    /// Asks every open view to send its pending save now, then waits until the saves are
    /// answered or `timeoutMs` has passed. Answers whether everything was answered.
    QCoro::Task<bool> flushSaves(qint64 timeoutMs);
    /// The window wants to close: answers true when it may close now; otherwise sends what is
    /// pending, and emits `readyToClose` once the saves are answered or after a few seconds (the
    /// journal keeps what did not reach the service).
    Q_INVOKABLE bool requestClose();
    /// Sends the pending save, waits for it (a few seconds at most), then signs out.
    Q_INVOKABLE void signOut();

    /// How long closing and signing out wait for saves.
    static constexpr qint64 kFlushWaitMs = 5000;

Q_SIGNALS:
    void stateChanged();
    void closingChanged();
    /// Views send their pending save at once (and write it to the journal) when this fires.
    void flushRequested();
    void readyToClose();

private:
    void updateState();
    void followNotifications();

    AppServicesConfig m_config;
    std::unique_ptr<service::NetworkTransport> m_ownTransport;
    std::unique_ptr<service::SecretStore> m_ownSecrets;
    std::unique_ptr<service::KeyValueStore> m_ownValues;
    std::unique_ptr<service::ExternalBrowser> m_ownBrowser;
    Scheduler* m_clock = nullptr;
    service::Random* m_random = nullptr;
    std::unique_ptr<service::AuthSessionStore> m_store;
    std::unique_ptr<service::SessionManager> m_manager;
    std::unique_ptr<service::AuthClient> m_auth;
    std::unique_ptr<service::BackendClient> m_backend;
    std::unique_ptr<service::AiClient> m_ai;
    std::unique_ptr<service::NotificationsClient> m_notificationsClient;
    std::unique_ptr<service::NotificationsProvider> m_notifications;
    std::unique_ptr<NotificationToastController> m_toast;
    std::unique_ptr<service::QueryClient> m_cache;
    std::unique_ptr<NoteJournal> m_journal;
    std::unique_ptr<NoteSaveQueue> m_saves;
    std::unique_ptr<service::SessionController> m_sessionController;
    std::unique_ptr<service::ProvidersController> m_providers;
    std::unique_ptr<service::FlagsController> m_flags;
    std::unique_ptr<ViewContext> m_view;
    std::unique_ptr<LayoutContext> m_layout;
    std::unique_ptr<stats::StatsClient> m_statsClient;
    std::unique_ptr<stats::StatsController> m_stats;
    State m_state = State::Loading;
    bool m_closing = false;
    bool m_closeAllowed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
