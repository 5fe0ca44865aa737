#pragma once

#include "service/http/transport.h"

#include <QNetworkAccessManager>

namespace kiv::service {

/// The plain transport on QNetworkAccessManager: its cookie jar is sent with "include" calls and
/// fed by their answers; "omit" calls neither send nor store cookies. The body streams; firing the
/// request's signal aborts the request at any point. Lives on the thread that uses it.
class NetworkTransport final : public Transport {
public:
    explicit NetworkTransport(QNetworkAccessManager* manager = nullptr);
    ~NetworkTransport() override;
    QCoro::Task<Response> send(Request request) override;
    [[nodiscard]] QNetworkAccessManager* manager() const { return m_manager; }

    /// One shared instance for the application's thread.
    static NetworkTransport& instance();

private:
    QNetworkAccessManager* m_manager;
    bool m_ownsManager;
};

}  // namespace kiv::service
