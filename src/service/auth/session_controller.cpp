#include "service/auth/session_controller.h"

#include "service/cache/query_keys.h"
#include "service/http/api_error.h"

#include <QPointer>

namespace kiv::service {

SessionController::SessionController(SessionManager& manager, AuthClient& client,
                                     ExternalBrowser& browser, QObject* parent)
    : QObject(parent), m_manager(manager), m_client(client), m_browser(browser) {
    connect(&manager.store(), &AuthSessionStore::changed, this, &SessionController::changed);
    connect(&manager.store(), &AuthSessionStore::credentialStoreUnavailable, this, [this] {
        m_storageWarning = QStringLiteral(
            "Хранилище паролей недоступно: вход сохранится только до закрытия приложения.");
        Q_EMIT storageWarningChanged();
    });
}

QString SessionController::status() const {
    return authStatusName(m_manager.store().session().status);
}

QVariantMap SessionController::user() const {
    const auto& user = m_manager.store().session().user;
    return user ? user->toVariantMap() : QVariantMap();
}

QString SessionController::error() const {
    return m_manager.store().session().error.value_or(QString());
}

namespace {

// The profile request and what its outcome does to the session. Fails as `getMe` does.
QCoro::Task<QJsonValue> requestProfile(SessionManager& manager, AuthClient& client,
                                       AbortSignal signal) {
    AuthSessionStore& store = manager.store();
    if (!store.accessToken()) {
        if (store.session().status == AuthStatus::Checking) store.setStatus(AuthStatus::Anonymous);
        co_return QJsonValue();
    }
    const quint64 generation = store.generation();
    QJsonObject user;
    std::exception_ptr failure;
    try {
        user = co_await client.getMe(signal);
        signal.throwIfAborted();
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer for a session that has ended since (or was replaced) must not sign anyone in.
    if (store.generation() != generation) throw CancelledError();
    if (!failure) {
        store.setUser(user);
        co_return QJsonValue(user);
    }
    bool signedOut = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthClientError& e) {
        if (e.statusCode() == 401) {
            signedOut = true;
        } else {
            store.setError(e.message());
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& e) {
        store.setError(QString::fromUtf8(e.what()));
    } catch (...) {
        store.setError(QStringLiteral("Сессия недоступна"));
    }
    if (signedOut) co_await store.clear();
    std::rethrow_exception(failure);
}

}  // namespace

QCoro::Task<bool> SessionController::signIn(QString provider, AbortSignal signal) {
    // Every wait below may outlive this controller; it is touched only while it exists.
    const QPointer<SessionController> self(this);
    SessionManager& manager = m_manager;
    LoginRedirectListener listener(manager.clock(), SystemRandom::instance());
    const QUrl redirect = listener.start();
    if (redirect.isEmpty()) co_return false;
    m_browser.open(QUrl(m_client.getAuthorizeUrl(provider, redirect.toString())));
    const auto fragment = co_await listener.waitForFragment(signal);
    if (!fragment || !self) co_return false;
    co_await manager.start(*fragment);
    if (!self || !manager.store().accessToken()) co_return false;
    co_await loadProfile(signal);
    co_return manager.store().session().status == AuthStatus::Authenticated;
}

QCoro::Task<> SessionController::signOut() {
    const QPointer<SessionController> self(this);
    AuthSessionStore& store = m_manager.store();
    AuthClient& client = m_client;
    const auto refreshToken = store.refreshToken();
    co_await store.clear();
    if (refreshToken) {
        try {
            co_await client.logout(*refreshToken);
        } catch (...) {
            // The local sign-out has happened; the service forgets the token by itself later.
        }
    }
    if (self && self->m_onSignedOut) self->m_onSignedOut();
}

QCoro::Task<> SessionController::loadProfile(AbortSignal signal) {
    try {
        co_await requestProfile(m_manager, m_client, signal);
    } catch (const CancelledError&) {
        // A request cancelled because its session ended is no failure of the caller's.
        if (signal.aborted()) throw;
    } catch (...) {
        // The session shows the failure (its error, or the sign-in screen after a 401).
    }
}

Query* SessionController::watchProfile(QueryClient& cache) {
    SessionManager* manager = &m_manager;
    AuthClient* client = &m_client;
    const QJsonArray key = queryKeys::authMe();
    return cache.watch(
        key,
        [manager, client](AbortSignal signal) {
            return requestProfile(*manager, *client, std::move(signal));
        },
        queryKeys::policyFor(key));
}

namespace {
template <typename T>
QCoro::Task<> ignoreFailure(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (...) {
        // The session shows what came of it.
    }
}
}  // namespace

void SessionController::login(const QString& provider) {
    m_loginAbort = std::make_unique<AbortController>();
    ignoreFailure(signIn(provider, m_loginAbort->signal()));
}

void SessionController::logout() {
    ignoreFailure(signOut());
}

}  // namespace kiv::service
