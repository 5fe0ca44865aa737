#include "service/auth/session_controller.h"

#include "service/http/api_error.h"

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

QCoro::Task<bool> SessionController::signIn(QString provider, AbortSignal signal) {
    LoginRedirectListener listener(m_manager.clock(), SystemRandom::instance());
    const QUrl redirect = listener.start();
    if (redirect.isEmpty()) co_return false;
    m_browser.open(QUrl(m_client.getAuthorizeUrl(provider, redirect.toString())));
    const auto fragment = co_await listener.waitForFragment(signal);
    if (!fragment) co_return false;
    co_await m_manager.start(*fragment);
    if (!m_manager.store().accessToken()) co_return false;
    co_await loadProfile(signal);
    co_return m_manager.store().session().status == AuthStatus::Authenticated;
}

QCoro::Task<> SessionController::signOut() {
    AuthSessionStore& store = m_manager.store();
    const auto refreshToken = store.refreshToken();
    co_await store.clear();
    if (refreshToken) {
        try {
            co_await m_client.logout(*refreshToken);
        } catch (...) {
            // The local sign-out has happened; the service forgets the token by itself later.
        }
    }
    if (m_onSignedOut) m_onSignedOut();
}

QCoro::Task<> SessionController::loadProfile(AbortSignal signal) {
    AuthSessionStore& store = m_manager.store();
    if (!store.accessToken()) {
        if (store.session().status == AuthStatus::Checking) store.setStatus(AuthStatus::Anonymous);
        co_return;
    }
    bool signedOut = false;
    try {
        store.setUser(co_await m_client.getMe(signal));
    } catch (const AuthClientError& e) {
        if (e.statusCode() == 401) {
            signedOut = true;
        } else {
            store.setError(e.message());
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        store.setError(QString::fromUtf8(e.what()));
    } catch (...) {
        store.setError(QStringLiteral("Сессия недоступна"));
    }
    if (signedOut) co_await store.clear();
}

void SessionController::login(const QString& provider) {
    m_loginAbort = std::make_unique<AbortController>();
    [](SessionController* self, QString p, AbortSignal s) -> QCoro::Task<> {
        try {
            co_await self->signIn(p, s);
        } catch (...) {
        }
    }(this, provider, m_loginAbort->signal());
}

void SessionController::logout() {
    [](SessionController* self) -> QCoro::Task<> {
        try {
            co_await self->signOut();
        } catch (...) {
        }
    }(this);
}

}  // namespace kiv::service
