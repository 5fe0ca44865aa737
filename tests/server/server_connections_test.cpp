#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "tests/support/server_in_process.h"

// Slow clients: connections that never finish their headers must neither starve the clients that
// do nor leave threads behind once they are gone.

namespace kiv::server::test {
namespace {

/// A client that opens a connection from `source` (any address of 127.0.0.0/8 works on loopback)
/// and sends the start of a request, never its end.
class SlowClient {
public:
    SlowClient(int port, const char* source) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            static const std::string start = "GET /notes HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            connected = ::send(m_fd, start.data(), start.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(start.size());
        }
    }
    ~SlowClient() { ::close(m_fd); }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    /// Reads until the server closes (at most 5 s); answers what it sent, "" for nothing, or
    /// "(open)" when it kept the connection.
    std::string outcome() {
        std::string text;
        char buf[1024];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return text;
            if (n < 0) return "(open)";
            text.append(buf, static_cast<std::size_t>(n));
        }
    }

    bool connected = false;

private:
    int m_fd = -1;
};

using ConnectionsTest = ServerFixture;

TEST_F(ConnectionsTest, SlowClientsNeitherStarveOthersNorKeepThreads) {
    auto options = makeOptions();
    options.headerTimeout = std::chrono::milliseconds(3000);
    options.idleThreadTimeout = std::chrono::milliseconds(200);
    options.maxConnectionsPerAddress = 100;
    restartServer(options);
    const int port = m_app->port(Family::Api);

    // 300 slow clients from one address: 100 are served a thread each until their header
    // deadline, the other 200 are refused at once.
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 300; ++i) slow.push_back(std::make_unique<SlowClient>(port, "127.0.0.2"));
    for (const auto& s : slow) ASSERT_TRUE(s->connected);

    // Meanwhile other clients are served; the client's own 2 s limits bound the wait.
    Session s = signIn();
    for (int i = 0; i < 5; ++i) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(2);
        c.set_read_timeout(2);
        auto r = c.Get("/notes", s.auth());
        ASSERT_TRUE(r) << "request " << i << " not served while slow clients hold connections";
        EXPECT_EQ(r->status, 200);
    }

    int refused = 0;
    int cutOff = 0;
    for (const auto& client : slow) {
        const std::string outcome = client->outcome();
        if (outcome.rfind("HTTP/1.1 503 ", 0) == 0) {
            ++refused;
            EXPECT_NE(outcome.find("Слишком много одновременных соединений с этого адреса"),
                      std::string::npos);
        } else if (outcome.empty() || outcome.rfind("HTTP/1.1 400 ", 0) == 0) {
            ++cutOff;  // closed at the header deadline
        } else {
            ADD_FAILURE() << "unexpected: " << outcome;
        }
    }
    EXPECT_EQ(refused, 200);
    EXPECT_EQ(cutOff, 100);
    slow.clear();

    // With every connection gone, idle threads end.
    EXPECT_TRUE(m_app->waitForConnectionThreads(2, std::chrono::seconds(10)))
        << m_app->connectionThreads() << " threads left";
    EXPECT_EQ(m_app->openConnections(), 0u);
    EXPECT_EQ(client(Family::Api).Get("/healthz")->status, 200);
}

}  // namespace
}  // namespace kiv::server::test
