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
};

class ConnectionServer : public httplib::Server {
public:
    ConnectionServer(ConnectionLimits limits, std::shared_ptr<ConnectionCounter> counter);

    /// Called from a handler (pre-routing, Expect or route): the connection closes once the
    /// current answer is written, and whatever the client still sends is drained briefly and
    /// dropped, never parsed as a next request.
    static void closeAfterResponse();

private:
    bool process_and_close_socket(socket_t sock) override;

    const ConnectionLimits m_limits;
    std::shared_ptr<ConnectionCounter> m_counter;
};

}  // namespace kiv::server
