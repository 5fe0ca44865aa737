#pragma once

// The pieces an end-to-end test of the real window needs: finding visible items by object name,
// waiting on the event loop, and a scripted browser that follows the sign-in redirect and posts
// the fragment back as the listener's page does.

#include "service/http/fetch_json.h"
#include "service/http/network_transport.h"
#include "views/services/app_services.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickItem>

namespace kiv::testing {

/// The first visible item named `objectName` under `item`, depth first.
inline QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (!item) return nullptr;
    if (item->objectName() == objectName && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, objectName)) return found;
    return nullptr;
}

/// Every visible item named `objectName` under `item`, in depth-first order.
inline void findItems(QQuickItem* item, const QString& objectName, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == objectName) out << item;
    for (QQuickItem* child : item->childItems()) findItems(child, objectName, out);
}

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

class ScriptedBrowser final : public service::ExternalBrowser {
public:
    void open(const QUrl& url) override { follow(this, url); }
    QString failure;

private:
    static QCoro::Task<> follow(ScriptedBrowser* self, QUrl url) {
        try {
            service::NetworkTransport http;
            service::Request start;
            start.url = url.toString();
            const service::Response redirect = co_await http.send(start);
            const QUrl target(
                QString::fromUtf8(service::headerValue(redirect.headers, "Location").value_or("")));
            service::Request get;
            get.url = target.toString(QUrl::RemoveFragment);
            const service::Response page = co_await http.send(get);
            co_await page.readAll();
            service::Request post;
            post.method = QByteArrayLiteral("POST");
            post.url = get.url;
            post.body = target.fragment(QUrl::FullyEncoded).toUtf8();
            co_await http.send(post);
        } catch (const std::exception& e) {
            self->failure = QString::fromUtf8(e.what());
        }
    }
};

/// GET `url` with the signed-in user's token: the JSON body, or null when the request failed.
inline QJsonValue getJson(const QString& url, const QByteArray& accessToken) {
    service::Request request;
    request.url = url;
    request.headers.append({"Authorization", "Bearer " + accessToken});
    bool done = false;
    QJsonValue out;
    [](service::Request request, QJsonValue* out, bool* done) -> QCoro::Task<> {
        try {
            *out = co_await service::fetchJson(request);
        } catch (...) {
        }
        *done = true;
    }(request, &out, &done);
    waitFor([&] { return done; });
    return out;
}

}  // namespace kiv::testing
