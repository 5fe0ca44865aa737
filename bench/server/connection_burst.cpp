// A burst of slow connections against a running kiv-server, measured from outside:
//   kiv_server_connection_burst --port P --pid PID [--connections 1000] [--source 127.0.0.2]
//                               [--after 60]
// opens the connections from `source` (any address of 127.0.0.0/8 works on loopback), each
// sending the start of a request and never its end, and holds them; meanwhile it times ordinary
// requests (GET /healthz, a fresh connection each) from 127.0.0.1; then it closes the burst and
// reads the server's thread count (/proc/PID/status) right away and `after` seconds later.
// Run the server with enough descriptors for the burst (ulimit -n 4096).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connectFrom(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long threadsOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
    }
    return -1;
}

/// One GET /healthz on a fresh connection; answers its time in ms, or -1 when it failed or took
/// longer than 30 s.
double timedRequest(int port) {
    const auto t0 = Clock::now();
    const int fd = connectFrom(nullptr, port);
    if (fd < 0) return -1;
    const std::string request =
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::seconds(30) - (Clock::now() - t0);
        if (left <= Clock::duration::zero() ||
            ::poll(&p, 1,
                   static_cast<int>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int pid = 0;
    int connections = 1000;
    int afterSeconds = 60;
    const char* source = "127.0.0.2";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port")
            port = std::atoi(argv[i + 1]);
        else if (flag == "--pid")
            pid = std::atoi(argv[i + 1]);
        else if (flag == "--connections")
            connections = std::atoi(argv[i + 1]);
        else if (flag == "--source")
            source = argv[i + 1];
        else if (flag == "--after")
            afterSeconds = std::atoi(argv[i + 1]);
    }
    if (port <= 0 || pid <= 0) {
        std::fprintf(stderr,
                     "usage: %s --port P --pid PID [--connections N] [--source ADDR] [--after S]\n",
                     argv[0]);
        return 2;
    }
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    std::printf("threads before: %ld\n", threadsOf(pid));
    const auto t0 = Clock::now();
    std::vector<int> burst;
    const std::string start = "GET /notes HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (int i = 0; i < connections; ++i) {
        const int fd = connectFrom(source, port);
        if (fd < 0) continue;
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        burst.push_back(fd);
    }
    std::printf("burst: %zu of %d connections open after %.0f ms\n", burst.size(), connections,
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

    // Ordinary requests while the burst is held, one every 100 ms for 3 s.
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < 30; ++i) {
        const double ms = timedRequest(port);
        if (ms < 0)
            ++failed;
        else
            times.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "ordinary requests during the burst: %zu served, %d failed; p50 %.1f ms, max %.1f ms\n",
        times.size(), failed, times.empty() ? 0.0 : times[times.size() / 2],
        times.empty() ? 0.0 : times.back());
    std::printf("threads during the burst: %ld\n", threadsOf(pid));

    // How many burst connections the server has closed by now.
    int closedByServer = 0;
    for (int fd : burst) {
        char buf[512];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0) ++closedByServer;
    }
    std::printf("burst connections closed by the server after %.1f s: %d\n",
                std::chrono::duration<double>(Clock::now() - t0).count(), closedByServer);
    for (int fd : burst) ::close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("threads 1 s after the burst closed: %ld\n", threadsOf(pid));
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, afterSeconds - 1)));
    std::printf("threads %d s after the burst closed: %ld\n", afterSeconds, threadsOf(pid));
    return 0;
}
