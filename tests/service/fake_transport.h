#pragma once

// A scripted transport: each expected request is answered by the next scripted reply (or by a
// handler), and every request is recorded for the test to inspect.

#include "service/http/api_error.h"
#include "service/http/transport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <functional>
#include <vector>

namespace kiv::service::testing {

struct ScriptedReply {
    int status = 200;
    QList<QByteArray> pieces;  // body pieces, delivered one per next()
    bool transportFailure = false;
    Headers headers;
    // Held: the answer waits until the test opens the request's gate. A request whose signal
    // fires meanwhile fails with CancelledError, as a real one does; one never opened stalls.
    bool held = false;

    static ScriptedReply json(int status, const QByteArray& body) {
        return {status, {body}, false, {}};
    }
    static ScriptedReply failure() { return {0, {}, true, {}}; }
    /// Answers `status` with `body` once the test opens the gate (FakeTransport::open).
    static ScriptedReply heldJson(int status, const QByteArray& body) {
        return {status, {body}, false, {}, true};
    }
    /// Never answers; only the request's signal ends it.
    static ScriptedReply stall() { return {0, {}, false, {}, true}; }
};

class FakeTransport final : public Transport {
public:
    using Handler = std::function<ScriptedReply(const Request&)>;

    void push(ScriptedReply reply) { m_replies.push_back(std::move(reply)); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    QCoro::Task<Response> send(Request request) override {
        request.signal.throwIfAborted();
        requests.push_back(request);
        ScriptedReply reply;
        if (!m_replies.empty()) {
            reply = std::move(m_replies.front());
            m_replies.pop_front();
        } else if (m_handler) {
            reply = m_handler(request);
        } else {
            throw TransportError(QStringLiteral("no scripted reply for ") + request.url);
        }
        if (reply.held) {
            const Wake gate;
            gates.push_back(gate);
            const auto subscription = request.signal.onAbort([gate] { gate.fire(true); });
            co_await gate;
            if (gate.cancelled()) throw CancelledError();
        }
        if (reply.transportFailure) throw TransportError(QStringLiteral("connection refused"));
        Response response;
        response.status = reply.status;
        response.headers = reply.headers;
        response.body = std::make_shared<BufferedBody>(reply.pieces, request.signal);
        co_return response;
    }

    std::vector<Request> requests;
    /// One per held request, in the order they were sent.
    std::vector<Wake> gates;
    /// Lets the `index`-th held request have its answer.
    void open(std::size_t index) { gates.at(index).fire(); }

    /// Number of requests whose address ends with `suffix`.
    [[nodiscard]] int count(const QString& suffix) const {
        int n = 0;
        for (const auto& r : requests) n += r.url.endsWith(suffix) ? 1 : 0;
        return n;
    }

private:
    std::deque<ScriptedReply> m_replies;
    Handler m_handler;
};

}  // namespace kiv::service::testing
