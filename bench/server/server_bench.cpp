// Load figures for kiv-server on loopback: keep-alive clients in threads against an in-process
// server with a fresh data dir. Each benchmark runs one timed load and reports requests per
// second and latency percentiles as counters, so figures of one run compare side by side:
//   GET /healthz vs GET /notes/{id} at 16 connections; autosave-style PUTs; REST p99 with 256
//   idle event-stream subscribers; the time until a notification reached all subscribers; GET
//   /notes/{id} p99 alone and beside four autosaving clients, with and without read connections.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/json/json.h"
#include "model/text/utf.h"
#include "server/app/server_app.h"
#include "server/notifications/notification_service.h"

namespace {

using namespace kiv::server;
using Clock = std::chrono::steady_clock;

// Measures an in-process HTTP server under timed load and publishes the figures as benchmark
// counters. A load starts one thread per connection, lets them repeat a request for this duration,
// then merges their latencies into throughput and percentiles. Most benchmarks share one lazily
// started server and its seeded note, so what one writes is still there for the next; the
// read-connection comparison starts its own server per configuration. Background writers and
// stream subscribers are started before the load they accompany and joined after it.
constexpr auto kLoadDuration = std::chrono::seconds(2);

struct BenchServer {
    std::string root;
    std::unique_ptr<ServerApp> app;
    std::string userId;
    std::string token;

    explicit BenchServer(std::size_t databaseReaders = 4) {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kiv-server-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        ServerOptions o;
        o.dataDir = root + "/data";
        // With port 0 the system picks free ports, so clients have to ask app->port() once the
        // server has started.
        o.apiPort = o.authPort = o.aiPort = o.statsPort = o.notificationsPort = 0;
        o.logRequests = false;
        o.localUserName = "bench";
        o.authRequestsPerMinute = 1000000;
        o.maxConnectionsPerAddress = 4096;  // every client here comes from 127.0.0.1
        o.databaseReaders = databaseReaders;
        app = std::make_unique<ServerApp>(o);
        app->start();
        auto user = app->auth().signIn("local", "bench", "bench@localhost", std::string("bench"));
        userId = user.id;
        token = app->auth().issueTokens(user.id).accessToken;
        httplib::Client c("127.0.0.1", app->port(Family::Api));
        // Seeds the note that the GET loads read. It is sent without a version, as is the first
        // save of the autosaving clients.
        c.Put("/notes/note-bench", headers(), noteBody("Заметка", 0), "application/json");
    }
    ~BenchServer() {
        // The server goes first, so that it no longer uses the data directory when its files are
        // deleted. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    httplib::Headers headers() const { return {{"Authorization", "Bearer " + token}}; }

    static std::string noteBody(const std::string& title, int revision,
                                std::optional<long> version = std::nullopt) {
        // The text is pasted into the JSON below without escaping, so it must stay free of quotes,
        // backslashes and control characters. The forty repeats make about 4 KB of UTF-8.
        std::string text = "Текст заметки, правка " + std::to_string(revision) + ". ";
        for (int i = 0; i < 40; ++i)
            text += "Слова складываются в предложения, предложения в абзацы. ";
        const std::string content =
            R"({"format":"kiv.document","version":1,"document":{"id":"d","version":1,"blocks":[{"id":"b","type":"paragraph","attrs":{},"content":[{"text":")" +
            text +
            R"(","marks":[]}],"children":[],"annotations":[]}],"crossBlockAnnotations":[]}})";
        // The document travels as a string inside the request's JSON, so stringify escapes the
        // already serialised content once more.
        kiv::json::Object body{{u"title", kiv::json::Value(kiv::fromUtf8(title))},
                               {u"content", kiv::json::Value(kiv::fromUtf8(content))}};
        if (version) body.set(u"version", kiv::json::Value(static_cast<double>(*version)));
        return kiv::json::stringify(kiv::json::Value(body));
    }
};

BenchServer& server() {
    static BenchServer s;
    return s;
}

struct LoadResult {
    double rps = 0;
    double p50us = 0;
    double p99us = 0;
    long errors = 0;
};

/// Runs `request` (given a connection-local client and its index) on `connections` keep-alive
/// connections for kLoadDuration; answers throughput and latency percentiles.
template <typename Request>
LoadResult runLoad(int port, int connections, Request request) {
    // One slot per thread, all allocated before the first thread starts. The outer vector never
    // grows afterwards, so each thread can append to its own slot without a lock.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < connections; ++i) {
        // The index is copied because the loop variable moves on while the thread runs. The
        // request callable is shared by reference, so it must bear being called from several
        // threads at once.
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            auto& mine = latencies[static_cast<std::size_t>(i)];
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = Clock::now();
                // A failed request adds to errors but its time is still recorded, so rps and the
                // percentiles cover failures too. The counter n starts at 0 on each connection.
                if (!request(c, i, n++)) errors++;
                mine.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(kLoadDuration);
    stop = true;
    for (auto& t : threads) t.join();
    // Threads check the flag only between requests, so those in flight finish after the two
    // seconds. Reading the clock after the joins counts that extra time along with those requests.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    LoadResult r;
    // With no samples the zeroed result is returned, which avoids indexing an empty vector below.
    if (all.empty()) return r;
    r.rps = static_cast<double>(all.size()) / seconds;
    r.p50us = all[all.size() / 2];
    // The samples are sorted, so a percentile is a plain index: of 1000 samples the median is
    // number 500 and p99 number 990, counted from 0.
    r.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.errors = errors;
    return r;
}

void report(benchmark::State& state, const LoadResult& r) {
    state.counters["rps"] = r.rps;
    state.counters["p50_us"] = r.p50us;
    state.counters["p99_us"] = r.p99us;
    state.counters["errors"] = static_cast<double>(r.errors);
}

bool getOk(httplib::Client& c, const std::string& path, const httplib::Headers& h) {
    auto r = c.Get(path, h);
    // The result is empty when no response came back, so it has to be tested before the status is
    // read.
    return r && r->status == 200;
}

void BM_Healthz(benchmark::State& state) {
    auto& s = server();
    for (auto _ : state) {
        report(state,
               runLoad(s.app->port(Family::Api), static_cast<int>(state.range(0)),
                       [](httplib::Client& c, int, long) { return getOk(c, "/healthz", {}); }));
    }
}

void BM_GetNote(benchmark::State& state) {
    auto& s = server();
    const auto h = s.headers();
    for (auto _ : state) {
        report(state, runLoad(s.app->port(Family::Api), static_cast<int>(state.range(0)),
                              [&](httplib::Client& c, int, long) {
                                  return getOk(c, "/notes/note-bench", h);
                              }));
    }
}

// Autosave: each connection keeps writing its own note with the version of its last answer.
void BM_AutosavePut(benchmark::State& state) {
    auto& s = server();
    const auto h = s.headers();
    const int connections = static_cast<int>(state.range(0));
    // Zero means not saved yet and makes the request omit the version. Each thread touches only
    // its own element, so no lock is needed.
    std::vector<long> versions(static_cast<std::size_t>(connections), 0);
    for (auto _ : state) {
        report(
            state,
            runLoad(s.app->port(Family::Api), connections, [&](httplib::Client& c, int i, long n) {
                // The connection count is part of the id because the server outlives this
                // benchmark: the run with 4 connections writes note-autosave-4-0, not the
                // note-autosave-1-0 of the earlier run, and can start without a version again.
                const std::string id =
                    "note-autosave-" + std::to_string(connections) + "-" + std::to_string(i);
                auto& v = versions[static_cast<std::size_t>(i)];
                auto r = c.Put("/notes/" + id, h,
                               BenchServer::noteBody("Автосохранение", static_cast<int>(n),
                                                     v ? std::optional<long>(v) : std::nullopt),
                               "application/json");
                if (!r || r->status != 200) return false;
                // The version is counted here rather than read from the answer, which relies on an
                // accepted save raising it by exactly one. After a failed save the same version is
                // sent again.
                v += 1;
                return true;
            }));
    }
}

// GET of one note on one connection, alone or beside clients that autosave their own notes as
// fast as they can; the first argument is the database's read connections (0: reads share the
// writer's connection and wait for each commit's fsync), the second the autosaving clients.
void BM_GetNoteBesideAutosave(benchmark::State& state) {
    // The number of read connections is fixed when the server is built, so this benchmark cannot
    // use the shared one. Construction happens before the timed loop.
    BenchServer s(static_cast<std::size_t>(state.range(0)));
    const auto h = s.headers();
    const int writers = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> puts{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                httplib::Client c("127.0.0.1", s.app->port(Family::Api));
                c.set_keep_alive(true);
                long version = 0;
                for (int n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                    auto r = c.Put("/notes/note-writer-" + std::to_string(i), h,
                                   BenchServer::noteBody(
                                       "Автосохранение", n,
                                       version ? std::optional<long>(version) : std::nullopt),
                                   "application/json");
                    if (r && r->status == 200) {
                        ++version;
                        ++puts;
                    }
                }
            });
        }
        // The single reader fetches a note that no writer touches, so the two sides compete for
        // the server and its database, not for one note.
        report(state, runLoad(s.app->port(Family::Api), 1, [&](httplib::Client& c, int, long) {
                   return getOk(c, "/notes/note-bench", h);
               }));
        // The writers are stopped only after the load has returned, so they keep saving throughout
        // it. Joining them before reading puts makes that total final, and keeps the locals they
        // reference alive long enough.
        stop = true;
        for (auto& t : threads) t.join();
        state.counters["writer_puts"] = static_cast<double>(puts.load());
    }
}

/// Idle event-stream subscribers, each on its own connection and thread, counting deliveries.
class Subscribers {
public:
    /// `poke` makes the server send something to every subscriber (so readers notice a stop).
    Subscribers(int port, const httplib::Headers& headers, int count, std::function<void()> poke)
        : m_poke(std::move(poke)) {
        for (int i = 0; i < count; ++i) {
            // Port and headers are copied because the threads outlive the constructor and its
            // arguments.
            m_threads.emplace_back([this, port, headers] {
                httplib::Client c("127.0.0.1", port);
                c.set_read_timeout(60);
                bool counted = false;
                c.Get("/stream", headers, [&](const char* data, std::size_t n) {
                    const std::string chunk(data, n);
                    std::lock_guard lock(m_mutex);
                    if (chunk.find(": connected") != std::string::npos) ++m_connected;
                    // A subscriber counts once however many notifications it receives, so
                    // m_delivered is a number of subscribers and can be compared with count.
                    if (!counted && chunk.find("event: notification") != std::string::npos) {
                        counted = true;
                        ++m_delivered;
                    }
                    m_cv.notify_all();
                    // Returning false ends the request, but this runs only when data arrives. An
                    // idle stream would not notice the stop flag by itself.
                    return !m_stop;
                });
            });
        }
        std::unique_lock lock(m_mutex);
        // Gives up after 30 s without failing, so a caller should read connected() for the number
        // that really got through.
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_connected == count; });
    }
    ~Subscribers() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        // The flag must be set before the poke, or a reader could handle the chunk, see no stop
        // and go back to waiting. The lock is released by then because the readers need it to
        // handle that chunk.
        m_poke();
        for (auto& t : m_threads) t.join();
    }
    int connected() {
        std::lock_guard lock(m_mutex);
        return m_connected;
    }
    /// Waits until `count` subscribers got a notification; answers the time it took.
    double waitDelivered(int count, Clock::time_point since) {
        std::unique_lock lock(m_mutex);
        // A count of 0 is met at once, so the run without subscribers does not wait here. On a
        // timeout the answer is -1.
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_delivered >= count; });
        return m_delivered >= count
                   ? std::chrono::duration<double, std::milli>(Clock::now() - since).count()
                   : -1;
    }

private:
    // Guards both counters and the stop flag, which the subscriber threads and the benchmark
    // thread share.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_connected = 0;
    int m_delivered = 0;
    bool m_stop = false;
    std::function<void()> m_poke;
    std::vector<std::thread> m_threads;
};

void BM_GetNoteWithSubscribers(benchmark::State& state) {
    auto& s = server();
    const auto h = s.headers();
    const int subscribers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The poke callback refers to this draft and is called when subs is destroyed, so the
        // draft has to be declared before subs.
        NotificationDraft draft;
        draft.kind = "bench";
        draft.title = "Проверка";
        auto subs = std::make_unique<Subscribers>(
            s.app->port(Family::Notifications), h, subscribers,
            [&] { s.app->context().notifications().create(s.userId, draft); });
        report(state, runLoad(s.app->port(Family::Api), 16, [&](httplib::Client& c, int, long) {
                   return getOk(c, "/notes/note-bench", h);
               }));
        state.counters["subscribers"] = subs->connected();
        // The clock starts before create, so fanout_ms includes creating the notification as well
        // as delivering it. With 0 subscribers it is roughly the cost of create alone.
        const auto t0 = Clock::now();
        s.app->context().notifications().create(s.userId, draft);
        state.counters["fanout_ms"] = subs->waitDelivered(subscribers, t0);
        subs.reset();
    }
}

// One iteration is enough, as it already runs a full timed load; a further one would overwrite the
// counters. The results are in those counters, while the time column mainly shows the fixed load
// duration.
BENCHMARK(BM_Healthz)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNote)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosavePut)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNoteBesideAutosave)
    ->Args({0, 0})
    ->Args({0, 4})
    ->Args({4, 0})
    ->Args({4, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNoteWithSubscribers)
    ->Arg(0)
    ->Arg(256)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
