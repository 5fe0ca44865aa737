#pragma once

// An httplib::Server that runs each connection's keep-alive loop itself, so that it can bound
// what the library leaves open: the time a client may take to send a request's headers, the
// number of connections one client address holds, the bytes one request may send, and an answer
// decided from the headers alone (the rest of a refused body is never read).

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/http/guards.h"

namespace kiv::server {

/// Open connections per client address, shared by every listener of one server.
class ConnectionCounter {
public:
    explicit ConnectionCounter(std::size_t maxPerAddress) : m_maxPerAddress(maxPerAddress) {}

    /// Counts a connection from `address`; false (and nothing counted) when it already holds the
    /// maximum.
    bool acquire(const std::string& address);
    void release(const std::string& address);
    /// Connections open now, over all addresses.
    [[nodiscard]] std::size_t total() const;

private:
    const std::size_t m_maxPerAddress;
    mutable std::mutex m_mutex;
    std::map<std::string, std::size_t> m_open;
    std::size_t m_total = 0;
};

struct ConnectionLimits {
    /// The whole request line and headers must arrive within this, counted from the connection's
    /// start for its first request and from the first byte for later ones.
    std::chrono::milliseconds headerTimeout{10000};
    /// How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idleTimeout{30000};
    /// One read of a body, or one write, may wait this long.
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds writeTimeout{5000};
    std::size_t keepAliveMaxCount = 100000;
    /// Bytes one request may send, headers and body framing included (chunked bodies have no
    /// declared length to check up front).
    std::size_t maxRequestBytes = (4u << 20) + (64u << 10);
    /// Bytes of the request line and headers, counted as they arrive: many small header lines
    /// cannot fill memory before the headers are judged.
    std::size_t maxHeaderBlockBytes = 32u << 10;
};

/// One request, one answer: a request's body that its handler did not read (an answer decided
/// from the headers, a method without a body, a failure part-way) is read and dropped when at most
/// this long; a longer one, or a chunked one, ends the connection after the answer. No byte of one
/// request is ever parsed as the next.
class ConnectionServer : public httplib::Server {
public:
    /// The most of an unread body that is read and dropped to keep the connection.
    static constexpr std::size_t kDrainLimit = 64u << 10;

    /// `proxies`: peers whose forwarding headers name the client (req.remote_addr becomes that
    /// client); they are exempt from the per-address connection cap, which would otherwise count
    /// every client behind them as one. Null: no proxy is trusted.
    ConnectionServer(ConnectionLimits limits, std::shared_ptr<ConnectionCounter> counter,
                     std::shared_ptr<const ProxyTrust> proxies = nullptr);

    /// Called from a handler (pre-routing, Expect or route): the connection closes once the
    /// current answer is written, and whatever the client still sends is drained briefly and
    /// dropped, never parsed as a next request.
    static void closeAfterResponse();
    /// True on the thread of a request whose line and headers passed maxHeaderBlockBytes (the
    /// library then answers 400; the error handler makes it 431).
    [[nodiscard]] static bool headerBlockTooLarge();
    /// True on the thread of a request whose head has a line the library skipped or dropped
    /// that a server in front might read as framing (a bare LF line end; a Content-Length or
    /// Transfer-Encoding line with an empty value or blanks around the name): it is refused.
    [[nodiscard]] static bool framingUnclear();

private:
    bool process_and_close_socket(socket_t sock) override;

    const ConnectionLimits m_limits;
    std::shared_ptr<ConnectionCounter> m_counter;
    std::shared_ptr<const ProxyTrust> m_proxies;
};

}  // namespace kiv::server
