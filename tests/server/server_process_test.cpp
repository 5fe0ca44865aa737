// The kiv-server executable as a process: a SIGKILL right after an acknowledged write loses
// nothing, and SIGTERM stops it cleanly.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/server_in_process.h"

namespace kiv::server::test {
namespace {

class ServerProcess {
public:
    // Runs the server as a child with its stderr on a pipe and returns once the first log line has
    // come. If the pipe, fork, exec or log line fails, port stays 0, so a test must check it
    // before connecting.
    explicit ServerProcess(const std::string& dataDir) {
        int fds[2];
        // O_CLOEXEC closes both pipe ends at exec, while the dup2 copy on descriptor 2 does not
        // inherit the flag. The running server thus holds the write end only as its stderr, and
        // its death shows up here as end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 2);
            const std::string binary = std::string(KIV_BIN_DIR) + "/kiv-server";
            ::execl(binary.c_str(), binary.c_str(), "--local-sign-in", "--data-dir",
                    dataDir.c_str(), "--port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_err = fds[0];
        // The first log line names the chosen port; wait for it at most 20 s.
        std::string text;
        char buf[512];
        while (text.find('\n') == std::string::npos) {
            pollfd p{m_err, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            const ssize_t n = ::read(m_err, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        const auto colon = text.find(':', text.find("listening on "));
        if (colon != std::string::npos) port = std::atoi(text.c_str() + colon + 1);
    }
    // A pid is left here only if stop() did not run, for example after a failed ASSERT; the child
    // is then killed and reaped so that it does not outlive the test.
    ~ServerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_err >= 0) ::close(m_err);
    }
    /// Sends `signal` and answers the exit status (or -signal).
    int stop(int signal) {
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // The pid is reaped and the system may hand it out again, so the destructor must not
        // signal it.
        m_pid = -1;
        // Exit codes are 0 or more, so a negative result can only mean a signal: death by SIGKILL
        // gives -9.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    int port = 0;

private:
    pid_t m_pid = -1;
    int m_err = -1;
};

TEST(ServerProcessTest, KilledServerKeepsAcknowledgedWritesAndTermStopsCleanly) {
    const std::string binary = std::string(KIV_BIN_DIR) + "/kiv-server";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "kiv-server is not built";
    char pattern[] = "/tmp/kiv-server-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dataDir = std::string(pattern) + "/data";

    std::string token;
    {
        // The inner block ends this process before the second one opens the same data directory.
        ServerProcess server(dataDir);
        ASSERT_GT(server.port, 0);
        httplib::Client c("127.0.0.1", server.port);
        auto start = c.Get("/auth/local/start?redirect=http%3A%2F%2Flocalhost%2F");
        ASSERT_TRUE(start);
        token = fragmentParams(start->get_header_value("Location"))["access_token"];
        auto put = c.Put("/api/notes/note-kill", {{"Authorization", "Bearer " + token}},
                         R"({"title":"До сбоя","content":"текст"})", "application/json");
        ASSERT_EQ(put->status, 200);
        EXPECT_EQ(server.stop(SIGKILL), -SIGKILL);
    }
    // The mask leaves the permission bits alone to compare: 0700 for the directory and, below,
    // 0600 for the key file.
    EXPECT_EQ(std::filesystem::status(dataDir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(dataDir + "/secret.key").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        // The token of the killed process must still be accepted, so what it is checked against
        // has to survive along with the note.
        ServerProcess server(dataDir);
        ASSERT_GT(server.port, 0);
        httplib::Client c("127.0.0.1", server.port);
        auto read = c.Get("/api/notes/note-kill", {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, 200);
        EXPECT_EQ(str(parseBody(read), u"title"), "До сбоя");
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

}  // namespace
}  // namespace kiv::server::test
