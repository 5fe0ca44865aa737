// kiv-server as a team runs it: two instances on one PostgreSQL database behind a real nginx
// with the configuration the README gives (dist/nginx/kiv.conf), upstream keep-alive included.
// From outside, through nginx: no local sign-in, one answer per request whatever a body
// smuggles, and limits per person rather than per proxy.

#include <pwd.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>

#include "model/json/json.h"
#include "pg_support.h"
#include "server_process.h"
#include "tests/support/raw_connection.h"

namespace kiv::server::test {
namespace {

using namespace std::chrono_literals;

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The README's configuration, moved to test addresses: nginx listens on a free loopback port
// without TLS, and the upstream names the instances' ports. Everything else stays as shipped.
std::string testSiteConfig(int listenPort, const std::vector<int>& upstreams) {
    std::string site = readAll(std::string(KIV_SOURCE_DIR) + "/dist/nginx/kiv.conf");
    std::string servers;
    for (int port : upstreams) servers += "    server 127.0.0.1:" + std::to_string(port) + ";\n";
    site = std::regex_replace(site, std::regex(R"((    server 127\.0\.0\.1:\d+;\n)+)"), servers);
    site = std::regex_replace(site, std::regex(R"(listen 443 ssl http2;)"),
                              "listen 127.0.0.1:" + std::to_string(listenPort) + ";");
    site = std::regex_replace(site, std::regex(R"(\n *ssl_certificate[^\n]*)"), "");
    return site;
}

// nginx on its own, in a folder of the test's, as an unprivileged user.
class Nginx {
public:
    Nginx(const std::string& root, const std::vector<int>& upstreams) : m_dir(root + "/nginx") {
        std::filesystem::create_directories(m_dir);
        port = freePort();
        std::ofstream(m_dir + "/kiv.conf") << testSiteConfig(port, upstreams);
        std::ofstream(m_dir + "/nginx.conf")
            << "worker_processes 1;\ndaemon off;\npid " << m_dir << "/nginx.pid;\n"
            << "error_log " << m_dir << "/error.log;\nevents { worker_connections 512; }\n"
            << "http {\n  access_log off;\n"
            << "  client_body_temp_path " << m_dir << "/body;\n"
            << "  proxy_temp_path " << m_dir << "/proxy;\n"
            << "  fastcgi_temp_path " << m_dir << "/fastcgi;\n"
            << "  uwsgi_temp_path " << m_dir << "/uwsgi;\n"
            << "  scgi_temp_path " << m_dir << "/scgi;\n"
            << "  include " << m_dir << "/kiv.conf;\n}\n";
        const bool root_ = ::getuid() == 0;
        const passwd* nobody = root_ ? ::getpwnam("nobody") : nullptr;
        if (nobody) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                (void)::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
            (void)::chown(root.c_str(), nobody->pw_uid, nobody->pw_gid);
            (void)::chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd =
                ::open((m_dir + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            if (nobody && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
                ::_exit(126);
            ::execl("/usr/sbin/nginx", "nginx", "-e", (m_dir + "/error.log").c_str(), "-p",
                    m_dir.c_str(), "-c", (m_dir + "/nginx.conf").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        up = eventually([&] {
            httplib::Client c("127.0.0.1", port);
            auto r = c.Get("/healthz", {{"Host", "kiv.example"}});
            return r && r->status == 200;
        });
    }
    ~Nginx() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    [[nodiscard]] std::string errors() const {
        return readAll(m_dir + "/error.log") + readAll(m_dir + "/stderr.log");
    }

    int port = 0;
    bool up = false;

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

struct Tokens {
    std::string access;
    std::string refresh;
};

class BehindNginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_db.url().empty());
        char pattern[] = "/tmp/kiv-nginx-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ::chmod(m_root.c_str(), 0755);
        m_secret = m_root + "/secret.key";
        std::ofstream(m_secret) << std::string(64, 'k');
        ::chmod(m_secret.c_str(), 0600);
        const std::vector<std::string> flags{"--app-origin", "https://kiv.example",
                                             "--trusted-proxy", "127.0.0.1"};
        m_first = std::make_unique<ServerProcess>(m_root, "first", m_db.url(), m_secret, flags);
        m_second = std::make_unique<ServerProcess>(m_root, "second", m_db.url(), m_secret, flags);
        ASSERT_GT(m_first->port, 0) << m_first->log();
        ASSERT_GT(m_second->port, 0) << m_second->log();
        m_nginx = std::make_unique<Nginx>(m_root, std::vector<int>{m_first->port, m_second->port});
        ASSERT_TRUE(m_nginx->up) << m_nginx->errors();
    }
    void TearDown() override {
        m_nginx.reset();
        m_first.reset();
        m_second.reset();
        std::filesystem::remove_all(m_root);
    }

    // Signs a person in straight at an instance, as a program of the server's machine may.
    Tokens signInDirectly() {
        auto r = m_first->client().Get("/auth/local/start?redirect=http%3A%2F%2F127.0.0.1%2Fcb");
        EXPECT_TRUE(r && r->status == 302);
        if (!r) return {};
        const std::string location = r->get_header_value("Location");
        std::smatch m;
        Tokens t;
        if (std::regex_search(location, m, std::regex("access_token=([^&]+)"))) t.access = m[1];
        if (std::regex_search(location, m, std::regex("refresh_token=([^&]+)"))) t.refresh = m[1];
        return t;
    }

    RawAnswer throughNginx(const std::string& request, const char* source = nullptr) {
        RawConnection conn(m_nginx->port, source);
        conn.send(request);
        return conn.readAnswer().value_or(RawAnswer{});
    }

    TempPgDatabase m_db;
    std::string m_root;
    std::string m_secret;
    std::unique_ptr<ServerProcess> m_first;
    std::unique_ptr<ServerProcess> m_second;
    std::unique_ptr<Nginx> m_nginx;
};

TEST_F(BehindNginxTest, TheLocalSignInIsRefusedThroughTheProxy) {
    for (int i = 0; i < 2; ++i) {  // both instances, in nginx's turn
        const RawAnswer providers =
            throughNginx("GET /auth/providers HTTP/1.1\r\nHost: kiv.example\r\n\r\n");
        EXPECT_EQ(providers.status, 200);
        EXPECT_EQ(providers.body.find("local"), std::string::npos) << providers.body;
        const RawAnswer start = throughNginx(
            "GET /auth/local/start?redirect=https%3A%2F%2Fkiv.example%2Fcb HTTP/1.1\r\n"
            "Host: kiv.example\r\n\r\n");
        EXPECT_EQ(start.status, 404) << start.head;
        EXPECT_EQ(start.head.find("access_token"), std::string::npos) << start.head;
    }
}

TEST_F(BehindNginxTest, ASmuggledRequestNeverAnswersAnotherPerson) {
    const Tokens own = signInDirectly();
    ASSERT_FALSE(own.access.empty());

    // One person polls their notes on a kept-alive connection while another sends early-answered
    // requests whose bodies hold a whole request each.
    std::atomic<bool> done{false};
    std::atomic<int> polls{0};
    std::atomic<int> foreign{0};
    std::string firstForeign;
    std::thread poller([&] {
        httplib::Client c("127.0.0.1", m_nginx->port);
        c.set_keep_alive(true);
        c.set_read_timeout(10);
        const httplib::Headers headers{{"Host", "kiv.example"},
                                       {"Authorization", "Bearer " + own.access}};
        while (!done || polls < 40) {
            auto r = c.Get("/api/notes?limit=5", headers);
            ++polls;
            if (!r || r->status != 200 || r->body.find("\"notes\"") == std::string::npos) {
                if (foreign++ == 0) firstForeign = r ? r->body : "no answer";
            }
        }
    });
    const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: kiv.example\r\n\r\n";
    const auto withBody = [&](const std::string& head) {
        return head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
    };
    RawConnection attacker(m_nginx->port);
    for (int i = 0; i < 40; ++i) {
        const bool preflight = i % 2 == 0;
        ASSERT_TRUE(attacker.send(withBody(
            preflight ? "OPTIONS /api/notes HTTP/1.1\r\nHost: kiv.example\r\n"
                        "Origin: https://kiv.example\r\nAccess-Control-Request-Method: PUT\r\n"
                      : "GET /healthz HTTP/1.1\r\nHost: elsewhere.example\r\n")));
        const auto answer = attacker.readAnswer();
        ASSERT_TRUE(answer) << "request " << i;
        EXPECT_EQ(answer->status, preflight ? 204 : 403) << answer->head << answer->body;
    }
    done = true;
    poller.join();
    EXPECT_EQ(foreign, 0) << "of " << polls << " polls; the first: " << firstForeign;
    EXPECT_EQ(attacker.pending(), "") << "an answer more than requests";
}

TEST_F(BehindNginxTest, LimitsCountEachPersonNotTheProxy) {
    const std::string body = R"({"refreshToken":"not-a-token"})";
    const std::string refresh =
        "POST /auth/refresh HTTP/1.1\r\nHost: kiv.example\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    // Each instance counts on its own: one person reaches the limit within both budgets.
    int status = 0;
    for (int i = 0; i < 30 && status != 429; ++i)
        status = throughNginx(refresh, "127.0.0.2").status;
    EXPECT_EQ(status, 429);
    EXPECT_EQ(throughNginx(refresh, "127.0.0.3").status, 401) << "another person is not limited";
}

TEST_F(BehindNginxTest, AnEventStreamPassesAndEndsOnLogout) {
    const Tokens own = signInDirectly();
    ASSERT_FALSE(own.refresh.empty());
    struct State {
        std::mutex mutex;
        std::string text;
        bool ended = false;
        int status = 0;
    };
    auto state = std::make_shared<State>();
    std::thread reader([state, port = m_nginx->port, token = own.access] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30);
        auto r = c.Get("/notifications/stream",
                       {{"Host", "kiv.example"}, {"Authorization", "Bearer " + token}},
                       [&](const char* data, std::size_t size) {
                           std::lock_guard lock(state->mutex);
                           state->text.append(data, size);
                           return true;
                       });
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->status = r ? r->status : -1;
    });
    const auto seen = [&](auto&& check) {
        return eventually(
            [&] {
                std::lock_guard lock(state->mutex);
                return check();
            },
            10s);
    };
    ASSERT_TRUE(seen([&] { return state->text.find(": connected") != std::string::npos; }))
        << "the stream did not pass through nginx";
    const std::string body = R"({"refreshToken":")" + own.refresh + R"("})";
    const RawAnswer logout = throughNginx(
        "POST /auth/logout HTTP/1.1\r\nHost: kiv.example\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(logout.status, 200) << logout.body;
    // Whichever instance holds the stream, the logout through either ends it.
    EXPECT_TRUE(seen([&] { return state->ended; })) << "the stream outlived its session";
    reader.join();
    EXPECT_EQ(state->status, 200);
}

}  // namespace
}  // namespace kiv::server::test
