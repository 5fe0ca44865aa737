#pragma once

// A connection that speaks raw bytes, for requests an HTTP client will not send, and a reader of
// the answers that come back on it one by one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace kiv::server::test {

/// One answer read off a connection.
struct RawAnswer {
    int status = 0;
    std::string head;  ///< status line and headers
    std::string body;
    [[nodiscard]] bool closes() const {
        return head.find("\r\nConnection: close\r\n") != std::string::npos;
    }
};

class RawConnection {
public:
    /// Connects to 127.0.0.1:`port`, from `source` when given (any address of 127.0.0.0/8).
    explicit RawConnection(int port, const char* source = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{3, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    /// Reads until `needle` has arrived, the server closes, or 3 s pass; answers all read so far.
    std::string readUntil(const std::string& needle) {
        while (m_read.find(needle) == std::string::npos && receive()) {
        }
        return m_read;
    }
    /// The next whole answer (a Content-Length body, or none), or nullopt when the server closed
    /// or 3 s passed first. What follows it stays for the next call.
    std::optional<RawAnswer> readAnswer() {
        std::size_t end;
        while ((end = m_read.find("\r\n\r\n")) == std::string::npos) {
            if (!receive()) return std::nullopt;
        }
        RawAnswer answer;
        answer.head = m_read.substr(0, end + 2);
        if (answer.head.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
        answer.status = std::atoi(answer.head.c_str() + 9);
        std::size_t length = 0;
        const auto at = answer.head.find("\r\nContent-Length: ");
        if (at != std::string::npos)
            length = std::strtoul(answer.head.c_str() + at + 18, nullptr, 10);
        while (m_read.size() < end + 4 + length) {
            if (!receive()) return std::nullopt;
        }
        answer.body = m_read.substr(end + 4, length);
        m_read.erase(0, end + 4 + length);
        return answer;
    }
    /// True when the server closed the connection (within 3 s).
    bool closedByServer() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
            m_read.append(buf, static_cast<std::size_t>(n));
        }
    }
    /// What has been read and not yet taken as an answer.
    [[nodiscard]] const std::string& pending() const { return m_read; }

    bool connected = false;

private:
    bool receive() {
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        m_read.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd = -1;
    std::string m_read;
};

}  // namespace kiv::server::test
