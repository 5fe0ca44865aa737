/*
 * Builds the services behind the window and ties their lifetimes and signals together. A change in
 * the session store leads to updateState, which derives one of three states from the session,
 * starts or drops the notifications and tells the views. Closing and signing out both go through
 * flushSaves first, so that pending note edits get a limited time to be sent. The asynchronous
 * steps share m_alive with the destructor and check it after waiting, before they touch the object
 * again.
 */
#include "views/services/app_services.h"

#include "service/cache/cache_edits.h"
#include "service/cache/platform_signals.h"
#include "service/http/api_error.h"
#include "service/http/network_transport.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

namespace kiv::views {
namespace {

// The engine property through which attach() hands the root to create(); both must use the same
// name.
constexpr char kAttachedRoot[] = "kivServicesRoot";

// The transport of a root that was never given one to use: nothing leaves the process.
class NoTransport final : public service::Transport {
public:
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // error is therefore kept in the task and appears where the caller awaits it, not at the call.
    QCoro::Task<service::Response> send(service::Request) override {
        throw service::TransportError(QStringLiteral("this window has no service connection"));
        co_return service::Response{};
    }
};

// The stores are static, so they outlive the roots that point to them, and all detached roots in
// the process share the same secrets and values.
AppServicesConfig detachedConfig() {
    static NoTransport transport;
    static service::MemorySecretStore secrets;
    static service::MemoryKeyValueStore values;
    AppServicesConfig config;
    config.transport = &transport;
    config.secrets = &secrets;
    config.values = &values;
    config.followPlatform = false;
    config.journalFolder = QDir::tempPath() + QStringLiteral("/kiv-detached-journal");
    return config;
}

}  // namespace

void DesktopBrowser::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

// Parts are made in the order they depend on each other: the store before the manager, the manager
// before the clients that use its authorized transport, and the cache before the save queue and
// controllers that refer to it.
AppServices::AppServices(AppServicesConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)) {
    using namespace service;
    // What the caller did not supply is made here and owned by this object. m_config then points
    // to the one in use either way, so later code need not ask who owns it.
    if (!m_config.transport) {
        m_ownTransport = std::make_unique<NetworkTransport>();
        m_config.transport = m_ownTransport.get();
    }
    if (!m_config.secrets) {
        m_ownSecrets = std::make_unique<KeychainSecretStore>();
        m_config.secrets = m_ownSecrets.get();
    }
    if (!m_config.values) {
        m_ownValues = std::make_unique<SettingsKeyValueStore>();
        m_config.values = m_ownValues.get();
    }
    if (!m_config.browser) {
        m_ownBrowser = std::make_unique<DesktopBrowser>();
        m_config.browser = m_ownBrowser.get();
    }
    m_clock = m_config.clock ? m_config.clock : &SystemScheduler::instance();
    m_random = m_config.random ? m_config.random : &SystemRandom::instance();
    // A path is chosen only along with this object's own settings store. A caller that supplies
    // values but no path, as detachedConfig() does, keeps an empty path and no folder is made.
    if (m_config.lockFilePath.isEmpty() && m_ownValues) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dir);
        m_config.lockFilePath = dir + QStringLiteral("/refresh.lock");
    }

    m_store = std::make_unique<AuthSessionStore>(*m_config.secrets, *m_config.values);
    m_manager = std::make_unique<SessionManager>(
        SessionManager::Deps{*m_store, *m_config.values, *m_config.transport, *m_clock, *m_random,
                             m_config.environment, m_config.lockFilePath});
    m_auth = std::make_unique<AuthClient>(*m_manager);
    m_backend = std::make_unique<BackendClient>(m_manager->authorizedTransport(),
                                                m_config.environment, QString(), *m_clock);
    m_ai = std::make_unique<AiClient>(m_manager->authorizedTransport(), m_config.environment,
                                      *m_clock);
    m_notificationsClient = std::make_unique<NotificationsClient>(m_manager->authorizedTransport(),
                                                                  m_config.environment, *m_clock);
    m_toast = std::make_unique<NotificationToastController>();
    // The unique_ptr deletes the controller, so the QML engine must not collect it as well.
    QQmlEngine::setObjectOwnership(m_toast.get(), QQmlEngine::CppOwnership);
    m_cache = std::make_unique<QueryClient>(*m_clock);
    m_journal = std::make_unique<NoteJournal>(m_config.journalFolder);
    m_saves = std::make_unique<NoteSaveQueue>(
        NoteSaveQueue::Deps{*m_backend, *m_cache, *m_clock, m_journal.get()});
    m_sessionController =
        std::make_unique<SessionController>(*m_manager, *m_auth, *m_config.browser);
    clearCacheOnSignOut(*m_sessionController, *m_cache);
    m_providers = std::make_unique<ProvidersController>(*m_cache, *m_auth);
    m_flags = std::make_unique<FlagsController>(*m_store, *m_cache, *m_auth);
    m_view = std::make_unique<ViewContext>(m_config.startAddress);
    m_layout = std::make_unique<LayoutContext>(m_config.runtime, m_config.devices);

    if (m_config.followPlatform) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connectWindowActivation(app, &QGuiApplication::applicationStateChanged, *m_cache);
            // Qt tells nothing when a mouse or touch screen comes or goes; coming back to the
            // window is when a person would notice, so the layout is decided again then.
            connect(app, &QGuiApplication::applicationStateChanged, m_layout.get(),
                    [layout = m_layout.get()](Qt::ApplicationState state) {
                        if (state == Qt::ApplicationActive) layout->refresh();
                    });
        }
        watchNetwork(*m_cache, m_config.environment);
    }

    connect(m_store.get(), &AuthSessionStore::changed, this, [this] {
        updateState();
        // Saves refused for an ended session go out once the same user is back.
        if (m_store->session().status == AuthStatus::Authenticated && m_saves->hasHeld()) {
            // The id comes from the user's profile, so an authenticated session without one leaves
            // the saves held until a later change brings it.
            const QString user = userId();
            if (!user.isEmpty()) m_saves->resumeHeld(user);
        }
    });
    // Set directly and not through updateState(), so construction emits no stateChanged; the
    // notifications must then be matched to the state by hand.
    m_state = state();
    followNotifications();
}

// Clearing the flag first tells coroutines that are still waiting, which hold their own share of
// it, to stop when they resume. The toast lets go of the provider before the provider is
// destroyed.
AppServices::~AppServices() {
    *m_alive = false;
    m_toast->setProvider(nullptr);
    m_notifications.reset();
}

void AppServices::updateState() {
    const State next = state();
    if (next == m_state) return;
    // Must be set before followNotifications(), which reads m_state to decide.
    m_state = next;
    followNotifications();
    // Signing out clears the cache, the providers' list with it, once every part has heard of
    // the ended session: the sign-in screen asks for the list again after that.
    if (m_state == State::SignIn) {
        // Queued, so it runs from the event loop after the current signal handlers have returned.
        // With the controller as context, the call is dropped if the controller is destroyed
        // first.
        QMetaObject::invokeMethod(
            m_providers.get(), [providers = m_providers.get()] { providers->ensureLoaded(); },
            Qt::QueuedConnection);
    }
    Q_EMIT stateChanged();
}

void AppServices::followNotifications() {
    // The notifications live with the signed-in application: read once its profile is in, and
    // dropped with everything they held on sign-out.
    const bool wanted = m_state == State::Application;
    // Nothing to do when the provider's existence already matches the state, so repeated calls do
    // not restart it.
    if (wanted == bool(m_notifications)) return;
    if (wanted) {
        m_notifications =
            std::make_unique<service::NotificationsProvider>(*m_notificationsClient, *m_clock);
        m_notifications->start();
        m_toast->setProvider(m_notifications.get());
    } else {
        m_toast->setProvider(nullptr);
        m_notifications.reset();
    }
}

// Answers the root attached to this engine, or else a new detached one without a service
// connection. An attached root stays with its C++ owner, hence the ownership call.
AppServices* AppServices::create(QQmlEngine* engine, QJSEngine*) {
    if (engine) {
        if (auto* root =
                qobject_cast<AppServices*>(engine->property(kAttachedRoot).value<QObject*>())) {
            QJSEngine::setObjectOwnership(root, QJSEngine::CppOwnership);
            return root;
        }
    }
    return new AppServices(detachedConfig());
}

// Must come before QML first uses the singleton, since create() reads the property then. Only a
// plain pointer is stored, so the root has to outlive its use by the engine.
void AppServices::attach(QQmlEngine& engine, AppServices& root) {
    engine.setProperty(kAttachedRoot, QVariant::fromValue<QObject*>(&root));
}

QCoro::Task<> AppServices::start(QString fragment) {
    // A copy in the coroutine's frame, readable even if this object is destroyed during a wait.
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_manager->start(fragment);
    if (!*alive) co_return;
    // The start step replaces the session without telling anyone.
    updateState();
    co_await m_sessionController->loadProfile();
    if (!*alive) co_return;
    updateState();
}

void AppServices::begin() {
    // The object is passed as a parameter because parameters are copied into the coroutine's
    // frame; a capture would be lost with this temporary lambda at the first suspension.
    [](AppServices* self) -> QCoro::Task<> {
        try {
            co_await self->start();
        } catch (...) {
            // The session shows its own error; the loading screen stays until a profile arrives.
        }
    }(this);
}

// Anonymous always means SignIn. Otherwise the profile decides: a user of {"id": "7"} is still
// Loading, while {"id": "7", "settings": {}} is Application, since an empty object is enough.
AppServices::State AppServices::state() const {
    const auto& session = m_store->session();
    if (session.status == service::AuthStatus::Anonymous) return State::SignIn;
    if (session.user) {
        const auto settings = session.user->value(QStringLiteral("settings"));
        if (settings.isObject()) return State::Application;
    }
    return State::Loading;
}

// Made on the first call and kept, so later calls answer the same controller. The client comes
// first because the controller refers to it.
stats::StatsController* AppServices::stats() {
    if (!m_stats) {
        m_statsClient = std::make_unique<stats::StatsClient>(m_manager->authorizedTransport(),
                                                             m_config.environment);
        m_stats = std::make_unique<stats::StatsController>(*m_cache, *m_statsClient, *m_clock);
        QQmlEngine::setObjectOwnership(m_stats.get(), QQmlEngine::CppOwnership);
    }
    return m_stats.get();
}

QString AppServices::userId() const {
    const auto& user = m_store->session().user;
    return user ? user->value(QStringLiteral("id")).toString() : QString();
}

// Asks for unsaved edits, then waits until the queue is idle or timeoutMs has passed, whichever
// fires wake first. Answers whether the queue is idle at the end, so a timeout with saves left
// gives false, as does destruction during the wait.
QCoro::Task<bool> AppServices::flushSaves(qint64 timeoutMs) {
    const std::shared_ptr<bool> alive = m_alive;
    Q_EMIT flushRequested();
    if (m_saves->idle()) co_return true;
    Wake wake;
    const QMetaObject::Connection c =
        connect(m_saves.get(), &NoteSaveQueue::idleChanged, this, [this, wake] {
            if (m_saves->idle()) wake.fire();
        });
    const auto cancel = service::later(*m_clock, timeoutMs, [wake] { wake.fire(); });
    co_await wake;
    // Has to precede disconnect() and m_saves, which belong to an object that may be gone.
    if (!*alive) co_return false;
    disconnect(c);
    cancel();
    co_return m_saves->idle();
}

// True means the window may close now. With saves pending, the first call answers false and starts
// the wait, and further calls answer false until readyToClose; after that the answer is true.
bool AppServices::requestClose() {
    if (m_closeAllowed) return true;
    if (m_closing) return false;
    Q_EMIT flushRequested();
    if (m_saves->idle()) return true;
    m_closing = true;
    Q_EMIT closingChanged();
    [](AppServices* self) -> QCoro::Task<> {
        const std::shared_ptr<bool> alive = self->m_alive;
        co_await self->flushSaves(kFlushWaitMs);
        if (!*alive) co_return;
        // Set whatever flushSaves answered, so a save that cannot be sent does not keep the window
        // open for good.
        self->m_closeAllowed = true;
        Q_EMIT self->readyToClose();
    }(this);
    return false;
}

void AppServices::signOut() {
    [](AppServices* self) -> QCoro::Task<> {
        const std::shared_ptr<bool> alive = self->m_alive;
        // Saves are flushed while the session still exists to authorize them. The answer is not
        // used: sign-out goes ahead even when some are left.
        co_await self->flushSaves(kFlushWaitMs);
        if (!*alive) co_return;
        co_await self->m_sessionController->signOut();
    }(this);
}

}  // namespace kiv::views
