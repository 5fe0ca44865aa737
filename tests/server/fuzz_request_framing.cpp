// Any bytes as what one client sends on one connection: the server answers at most as many
// requests as the bytes hold when every body is framed strictly (a Content-Length body is skipped
// whole; nothing after a chunked body or a framing the server refuses is a request), and one more
// for a head cut off at the end. More answers would mean a body's bytes were read as a request of
// their own. An answer that says "Connection: close" is the last one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The requests whose heads are complete, framing each body strictly, and one more for bytes
// after the last of them that begin a head (the server may refuse them with an answer of its own).
// Lines end at CRLF and a line CRLF ends a head; a line ending in a bare LF leaves what follows
// unsure, as does a framing header the server could not read.
std::size_t requestsIn(std::string_view bytes) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t lineStart = at;
        bool first = true;
        bool complete = false;
        bool stop = false;  // nothing after this request's head can be told apart from its body
        std::string contentLength;
        std::size_t lengthCount = 0;
        while (lineStart < bytes.size()) {
            const std::size_t end = bytes.find('\n', lineStart);
            if (end == std::string_view::npos) break;
            std::string_view line = bytes.substr(lineStart, end + 1 - lineStart);
            lineStart = end + 1;
            if (first) {
                first = false;
                if (line.size() < 2 || line[line.size() - 2] != '\r') stop = true;
                continue;
            }
            if (line == "\r\n") {
                complete = true;
                break;
            }
            if (line.size() < 2 || line[line.size() - 2] != '\r') {
                stop = true;
                continue;
            }
            line.remove_suffix(2);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string value = trim(line.substr(colon + 1));
            if (name == "transfer-encoding") stop = true;
            if (name == "content-length") {
                if (lengthCount++ > 0 && value != contentLength) stop = true;
                if (value.empty() || trim(line.substr(0, colon)).size() != colon) stop = true;
                contentLength = value;
            }
        }
        if (!complete) return count + 1;
        ++count;
        at = lineStart;
        if (stop) return count;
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
    // Thousands of runs a second leave closed connections waiting out their time: spread them
    // over many source addresses of 127.0.0.0/8 so that a free one is always at hand.
    static std::uint32_t next = 0;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F010000u | (++next & 0xFFFFu));
    ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;  // the machine's limit, not the server's answer
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answers;
    char buf[8192];
    int error = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) error = errno;
        if (n <= 0) break;
        answers.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s (recv error %d); the answers:\n%s\n", what, error,
                     answers.c_str());
        __builtin_trap();
    };

    // Answers, one by one: a head, then its Content-Length body.
    std::size_t count = 0;
    std::size_t at = 0;
    bool closed = false;
    while (at < answers.size()) {
        if (closed) fail("an answer after \"Connection: close\"");
        const std::size_t end = answers.find("\r\n\r\n", at);
        if (end == std::string::npos || answers.compare(at, 9, "HTTP/1.1 ") != 0)
            fail("not an answer");
        const std::string head = answers.substr(at, end + 2 - at);
        closed = head.find("\r\nConnection: close\r\n") != std::string::npos;
        std::size_t length = 0;
        if (const auto cl = head.find("\r\nContent-Length: "); cl != std::string::npos)
            length = std::strtoul(head.c_str() + cl + 18, nullptr, 10);
        // The answer to HEAD names the length of a body it does not send; the server's bodies are
        // JSON, so an answer right after the head means there was none.
        if (answers.compare(end + 4, 9, "HTTP/1.1 ") == 0) length = 0;
        at = end + 4 + length;
        if (head.compare(9, 1, "1") != 0) ++count;  // "100 Continue" precedes the answer
    }
    if (count > requestsIn(bytes)) fail("more answers than requests: a body was read as one");
    return 0;
}
