#pragma once

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/core/clock.h"
#endif

#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>

namespace kiv::service {

/// Opens an address in the user's browser. Behind an interface so that tests can follow the
/// sign-in redirects with a plain HTTP client.
class ExternalBrowser {
public:
    virtual ~ExternalBrowser() = default;
    virtual void open(const QUrl& url) = 0;
};

/// Opens addresses with the desktop's opener (xdg-open).
class SystemBrowser final : public ExternalBrowser {
public:
    void open(const QUrl& url) override;
};

/// The redirect target of a desktop sign-in (RFC 8252): a one-shot HTTP listener on 127.0.0.1 at
/// a random port and an unguessable random path. Browsers never send the fragment, so a GET of the
/// path serves a page that reads `location.hash`, clears it from the history with
/// `history.replaceState` and POSTs it back; the first such POST ends the wait. Other paths,
/// callbacks with no wait pending and repeats are refused. The listener closes after the first
/// valid callback, on timeout or when cancelled.
class LoginRedirectListener final : public QObject {
    Q_OBJECT
public:
    LoginRedirectListener(Scheduler& clock, Random& random, QObject* parent = nullptr);
    ~LoginRedirectListener() override;

    /// Starts listening; answers the redirect address, or an empty URL when no port could be had.
    QUrl start(qint64 timeoutMs = 300000);
    /// The fragment posted back (without "#"), or none on timeout or when `signal` fires.
    QCoro::Task<std::optional<QString>> waitForFragment(AbortSignal signal = {});
    [[nodiscard]] bool listening() const { return m_server.isListening(); }

private:
    void onConnection();
    void handle(class QTcpSocket* socket);
    void finish(std::optional<QString> fragment);

    Scheduler& m_clock;
    Random& m_random;
    QTcpServer m_server;
    QString m_path;
    bool m_pending = false;
    std::optional<QString> m_result;
    Wake m_done;
    std::function<void()> m_cancelTimeout;
};

}  // namespace kiv::service
