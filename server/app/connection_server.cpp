#include "server/app/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace kiv::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices so that a stopping server ends every connection within one.
constexpr milliseconds kSlice{100};
// How long a connection closed early keeps reading what the client still sends, so that the
// answer is not lost to a reset, and how much it reads: a refused body may still be arriving; a
// connection refused for its address gets a short grace only, as its client is likely hostile.
constexpr milliseconds kLingerTime{1000};
constexpr milliseconds kBusyLingerTime{100};
constexpr std::size_t kLingerBytes = 16u << 20;

thread_local bool t_closeRequested = false;
thread_local bool t_headerBlockTooLarge = false;
thread_local bool t_framingUnclear = false;

// A line of a request's head that the HTTP library skips or drops without a word, where another
// server in front may read it otherwise: a line ending in a bare LF (skipped here, a header
// elsewhere), and a Content-Length or Transfer-Encoding line with an empty value or blanks around
// its name. Were a server in front to take it as the body's framing, the body would be read here
// as the next request.
bool unclearFramingLine(std::string_view line) {
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    const bool blankInName = !name.empty() && (name.back() == ' ' || name.back() == '\t' ||
                                               name.front() == ' ' || name.front() == '\t');
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    const auto named = [name](std::string_view framingName) {
        return name.size() == framingName.size() &&
               std::equal(name.begin(), name.end(), framingName.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    if (!named("content-length") && !named("transfer-encoding")) return false;
    return blankInName || value.find_first_not_of(" \t") == std::string_view::npos;
}

std::string addressText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    port = 0;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    return text;
}

std::string peerOf(socket_t sock, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        port = 0;
        return {};
    }
    return addressText(address, port);
}

// poll() for `events` until `deadline`, in slices, giving up early when the server stops.
// Answers true when the socket is ready.
bool waitFor(socket_t sock, short events, Clock::time_point deadline,
             const std::atomic<socket_t>& listening) {
    for (;;) {
        if (listening == INVALID_SOCKET) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
        pollfd p{sock, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Reads and drops what the client still sends, for a short while, after the answer went out and
// the write side was shut: closing with unread data would reset the connection and could take
// the answer with it.
void linger(socket_t sock, const std::atomic<socket_t>& listening, milliseconds time) {
    ::shutdown(sock, SHUT_WR);
    const auto deadline = Clock::now() + time;
    std::array<char, 16384> sink{};
    std::size_t dropped = 0;
    while (dropped < kLingerBytes && waitFor(sock, POLLIN, deadline, listening)) {
        const ssize_t n = ::recv(sock, sink.data(), sink.size(), 0);
        if (n <= 0) break;
        dropped += static_cast<std::size_t>(n);
    }
}

class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const ConnectionLimits& limits,
                     const std::atomic<socket_t>& listening)
        : m_sock(sock), m_limits(limits), m_listening(listening) {}

    /// A new request starts: its headers must be complete by `headerDeadline`.
    void beginRequest(Clock::time_point headerDeadline) {
        m_deadline = headerDeadline;
        m_budget = m_limits.maxRequestBytes;
        m_delivered = 0;
        m_bodyStart = 0;
        m_inHeaders = true;
        m_line.clear();
        m_previous = 0;
        t_headerBlockTooLarge = false;
        t_framingUnclear = false;
    }
    /// The headers are in: reads of the body only have the per-read timeout.
    void headersDone() {
        m_deadline = Clock::time_point::max();
        m_inHeaders = false;
        m_bodyStart = m_delivered;
    }
    [[nodiscard]] bool hasBuffered() const { return m_offset < m_length; }
    /// Bytes of the current request's body handed to the library so far.
    [[nodiscard]] std::size_t bodyBytesRead() const { return m_delivered - m_bodyStart; }

    /// Reads and drops `count` bytes of body; false when they do not arrive in time.
    bool drop(std::size_t count) {
        std::array<char, 4096> sink{};
        while (count > 0) {
            const ssize_t n = read(sink.data(), std::min(count, sink.size()));
            if (n <= 0) return false;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool is_readable() const override {
        if (hasBuffered()) return true;
        const auto perRead = Clock::now() + m_limits.readTimeout;
        return waitFor(m_sock, POLLIN, std::min(perRead, m_deadline), m_listening);
    }

    bool is_writable() const override {
        if (!waitFor(m_sock, POLLOUT, Clock::now() + m_limits.writeTimeout, m_listening))
            return false;
        // A peer that closed shows as readable with nothing to read.
        pollfd p{m_sock, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            char byte;
            const ssize_t n = ::recv(m_sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0) return false;
        }
        return true;
    }

    ssize_t read(char* ptr, std::size_t size) override {
        if (size == 0) return 0;
        if (m_inHeaders) {
            // The library reads the headers a byte at a time, so this counts exactly the request
            // line and headers.
            if (m_delivered >= m_limits.maxHeaderBlockBytes) {
                t_headerBlockTooLarge = true;
                return -1;
            }
            size = std::min(size, m_limits.maxHeaderBlockBytes - m_delivered);
        }
        if (!hasBuffered()) {
            if (m_budget == 0) return -1;
            if (!is_readable()) return -1;
            ssize_t n;
            do {
                n = ::recv(m_sock, m_buffer.data(), std::min(m_buffer.size(), m_budget), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            m_offset = 0;
            m_length = static_cast<std::size_t>(n);
            m_budget -= m_length;
        }
        const std::size_t count = std::min(size, m_length - m_offset);
        std::memcpy(ptr, m_buffer.data() + m_offset, count);
        m_offset += count;
        m_delivered += count;
        if (m_inHeaders) noteHeaderBytes(std::string_view(ptr, count));
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!waitFor(m_sock, POLLOUT, Clock::now() + m_limits.writeTimeout, m_listening)) return -1;
        ssize_t n;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peerOf(m_sock, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ip.clear();
            port = 0;
            return;
        }
        ip = addressText(address, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    socket_t m_sock;
    const ConnectionLimits& m_limits;
    const std::atomic<socket_t>& m_listening;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::size_t m_budget = 0;
    std::array<char, 4096> m_buffer{};
    std::size_t m_offset = 0;
    std::size_t m_length = 0;
    std::size_t m_delivered = 0;
    std::size_t m_bodyStart = 0;
    bool m_inHeaders = true;
    std::string m_line;  ///< the start of the header line being read
    char m_previous = 0;

    void noteHeaderBytes(std::string_view bytes) {
        for (char c : bytes) {
            // A framing name and its blanks fit; a longer line has a value.
            if (m_line.size() < 256) m_line.push_back(c);
            const bool afterCr = m_previous == '\r';
            m_previous = c;
            if (c != '\n') continue;
            if (!afterCr || unclearFramingLine(m_line)) t_framingUnclear = true;
            m_line.clear();
        }
    }
};

// What a request's headers say of its body: none, a length, chunked, or framing the server
// refuses (the answer then closes the connection).
struct BodyFraming {
    bool chunked = false;
    bool malformed = false;
    std::size_t length = 0;
};

BodyFraming framingOf(const httplib::Request& req) {
    BodyFraming framing;
    framing.chunked = req.has_header("Transfer-Encoding");
    if (framing.chunked || !req.has_header("Content-Length")) return framing;
    const auto length = declaredContentLength(req);
    framing.malformed = !length;
    framing.length = length.value_or(0);
    return framing;
}

std::vector<std::string> headerValues(const httplib::Request& req, const char* name) {
    std::vector<std::string> values;
    const std::size_t count = req.get_header_value_count(name);
    for (std::size_t i = 0; i < count; ++i) values.push_back(req.get_header_value(name, i));
    return values;
}

// The answer to a connection over its address's limit; written before anything is read.
void refuseBusy(socket_t sock, const std::atomic<socket_t>& listening) {
    static const std::string body =
        "{\"message\":\"Слишком много одновременных соединений с этого адреса; повторите позже\","
        "\"error\":\"too_many_connections\",\"details\":null}";
    const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    linger(sock, listening, kBusyLingerTime);
}

}  // namespace

bool ConnectionCounter::acquire(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto& open = m_open[address];
    if (open >= m_maxPerAddress) {
        if (open == 0) m_open.erase(address);
        return false;
    }
    ++open;
    ++m_total;
    return true;
}

void ConnectionCounter::release(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(address);
    if (it == m_open.end()) return;
    if (--it->second == 0) m_open.erase(it);
    --m_total;
}

std::size_t ConnectionCounter::total() const {
    std::lock_guard lock(m_mutex);
    return m_total;
}

ConnectionServer::ConnectionServer(ConnectionLimits limits,
                                   std::shared_ptr<ConnectionCounter> counter,
                                   std::shared_ptr<const ProxyTrust> proxies)
    : m_limits(limits), m_counter(std::move(counter)), m_proxies(std::move(proxies)) {}

void ConnectionServer::closeAfterResponse() {
    t_closeRequested = true;
}

bool ConnectionServer::headerBlockTooLarge() {
    return t_headerBlockTooLarge;
}

bool ConnectionServer::framingUnclear() {
    return t_framingUnclear;
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
    const auto accepted = Clock::now();
    int port = 0;
    const std::string address = peerOf(sock, port);
    const bool fromProxy = m_proxies && m_proxies->trusts(address);
    const bool counted = !fromProxy;
    if (counted && !m_counter->acquire(address)) {
        refuseBusy(sock, svr_sock_);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    t_closeRequested = false;
    bool ok = true;
    bool lingerBeforeClose = false;
    {
        ConnectionStream stream(sock, m_limits, svr_sock_);
        std::size_t left = m_limits.keepAliveMaxCount;
        Clock::time_point headerDeadline = accepted + m_limits.headerTimeout;
        while (svr_sock_ != INVALID_SOCKET && left > 0) {
            stream.beginRequest(headerDeadline);
            bool connectionClosed = false;
            bool headersRead = false;
            BodyFraming framing;
            ok = process_request(stream, left == 1, connectionClosed, [&](httplib::Request& req) {
                headersRead = true;
                stream.headersDone();
                framing = framingOf(req);
                // A request without a length or chunked framing has no body; the library would
                // read one until the connection closes and answer 400 after its read timeout.
                if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
                    req.set_header("Content-Length", "0");
                }
                if (fromProxy) {
                    req.remote_addr = m_proxies->clientAddress(req.remote_addr,
                                                               headerValues(req, "X-Forwarded-For"),
                                                               headerValues(req, "Forwarded"));
                }
            });
            // A request whose headers did not arrive (cut off, too slow, too large, malformed)
            // leaves the stream at an unknown place: nothing after it can be read as a request.
            if (!headersRead) lingerBeforeClose = ok;
            if (!ok || !headersRead || connectionClosed || t_closeRequested) break;
            // Only a body read to its declared end leaves the stream at the next request. The
            // end of a chunked body the library gave up on cannot be found at all.
            if (framing.chunked || framing.malformed || t_framingUnclear) {
                lingerBeforeClose = true;
                break;
            }
            const std::size_t consumed = stream.bodyBytesRead();
            if (consumed < framing.length) {
                const std::size_t unread = framing.length - consumed;
                if (unread > kDrainLimit || !stream.drop(unread)) {
                    lingerBeforeClose = true;
                    break;
                }
            }
            --left;
            // The next request's headers are timed from its first byte, after an idle wait.
            if (!stream.hasBuffered() &&
                !waitFor(sock, POLLIN, Clock::now() + m_limits.idleTimeout, svr_sock_)) {
                break;
            }
            headerDeadline = Clock::now() + m_limits.headerTimeout;
        }
    }
    if (t_closeRequested || lingerBeforeClose) linger(sock, svr_sock_, kLingerTime);
    t_closeRequested = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    if (counted) m_counter->release(address);
    return ok;
}

}  // namespace kiv::server
