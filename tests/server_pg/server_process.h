#pragma once

// A kiv-server process on PostgreSQL for the tests that need several instances or a proxy in
// front: all families on one free port, its log in a file, killed with the test.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::server::test {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// Polls `done` every few milliseconds for at most `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ServerProcess {
public:
    /// Starts kiv-server on database `url` with the shared `secretFile`, its data and log under
    /// `root`/`name`, and `extra` flags after the common ones.
    ServerProcess(const std::string& root, const std::string& name, const std::string& url,
                  const std::string& secretFile, const std::vector<std::string>& extra = {}) {
        const std::string dataDir = root + "/" + name;
        m_log = root + "/" + name + ".log";
        std::vector<std::string> args{std::string(KIV_BIN_DIR) + "/kiv-server",
                                      "--local-sign-in",
                                      "--data-dir",
                                      dataDir,
                                      "--port",
                                      "0",
                                      "--database",
                                      url,
                                      "--db-pool",
                                      "4",
                                      "--secret-file",
                                      secretFile};
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            // Ends with the test, even when the test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        eventually([&] {
            const std::string text = readAll(m_log);
            const auto at = text.find("listening on ");
            if (at == std::string::npos) return false;
            port = std::atoi(text.c_str() + text.find(':', at) + 1);
            return true;
        });
    }
    ~ServerProcess() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    [[nodiscard]] httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    [[nodiscard]] std::string log() const { return readAll(m_log); }

    int port = 0;

private:
    pid_t m_pid = -1;
    std::string m_log;
};

}  // namespace kiv::server::test
