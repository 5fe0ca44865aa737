// Any bytes as what one client sends on one connection: the server answers at most as many
// requests as the bytes hold when every body is framed strictly (a Content-Length body is
// skipped whole; nothing after a chunked body or a framing the server refuses is a request).
// More answers would mean a body's bytes were read as a request of their own. An answer that
// says "Connection: close" is the last one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "server/app/server_app.h"

namespace {

using namespace kiv::server;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

// The requests whose heads are complete, framing each body strictly.
std::size_t requestsIn(std::string_view bytes) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A head: lines up to '\n'; it ends at the first line (after the request line) that is
        // exactly CRLF. Lines without CR are skipped, as the server's reader does.
        std::size_t lineStart = at;
        bool first = true;
        bool complete = false;
        std::string contentLength;
        std::size_t lengthCount = 0;
        bool lengthsDiffer = false;
        bool chunked = false;
        while (lineStart < bytes.size()) {
            const std::size_t end = bytes.find('\n', lineStart);
            if (end == std::string_view::npos) break;
            const std::string_view line = bytes.substr(lineStart, end + 1 - lineStart);
            lineStart = end + 1;
            if (first) {
                first = false;
                continue;
            }
            if (line == "\r\n") {
                complete = true;
                break;
            }
            if (line.size() < 2 || line[line.size() - 2] != '\r') continue;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string name = lower(line.substr(0, colon));
            const std::string value = trim(line.substr(colon + 1, line.size() - 2 - colon - 1));
            if (name == "transfer-encoding") chunked = true;
            if (name == "content-length") {
                if (lengthCount++ > 0 && value != contentLength) lengthsDiffer = true;
                contentLength = value;
            }
        }
        if (!complete) return count;
        ++count;
        at = lineStart;
        if (chunked || lengthsDiffer) return count;
        if (lengthCount == 0) continue;
        if (contentLength.empty() || contentLength.size() > 9 ||
            contentLength.find_first_not_of("0123456789") != std::string::npos)
            return count;
        at += std::stoul(contentLength);
    }
    return count;
}

struct Server {
    Server() {
        char pattern[] = "/tmp/kiv-fuzz-framing-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        ServerOptions o;
        o.dataDir = pattern;
        o.singlePort = 0;
        o.logRequests = false;
        o.maxBodyBytes = 4096;
        o.appOrigins = {"https://kiv.example"};
        app = std::make_unique<ServerApp>(o);
        app->start();
        port = app->port(Family::Api);
    }
    std::unique_ptr<ServerApp> app;
    int port = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    if (size > (64u << 10)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answers;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answers.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);

    // Answers, one by one: a head, then a Content-Length body (the server always sends one).
    std::size_t count = 0;
    std::size_t at = 0;
    bool closed = false;
    while (at < answers.size()) {
        if (closed) __builtin_trap();  // an answer after "Connection: close"
        const std::size_t end = answers.find("\r\n\r\n", at);
        if (end == std::string::npos || answers.compare(at, 9, "HTTP/1.1 ") != 0) __builtin_trap();
        const std::string head = answers.substr(at, end + 2 - at);
        closed = head.find("\r\nConnection: close\r\n") != std::string::npos;
        std::size_t length = 0;
        if (const auto cl = head.find("\r\nContent-Length: "); cl != std::string::npos)
            length = std::strtoul(head.c_str() + cl + 18, nullptr, 10);
        at = end + 4 + length;
        if (head.compare(9, 1, "1") != 0) ++count;  // "100 Continue" precedes the answer
    }
    if (count > requestsIn(bytes)) __builtin_trap();  // a body was read as a request
    return 0;
}
