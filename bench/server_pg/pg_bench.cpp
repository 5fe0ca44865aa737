// kiv-server on PostgreSQL beside SQLite, and two servers on one PostgreSQL database beside one.
// Starts a throwaway PostgreSQL server (scripts/pg-cluster) for the run. Each benchmark measures
// both sides one after the other in the same run and reports them with their ratio:
//   GET /notes/{id} (16 connections) and autosave PUTs (4 connections, each its own note):
//     requests per second and p99 on SQLite and on PostgreSQL, and PostgreSQL / SQLite;
//   the same loads through two servers (connections split between them) beside one server, both
//     on one PostgreSQL database: the scaling factor two / one.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "model/json/json.h"
#include "model/text/utf.h"
#include "server/app/server_app.h"

namespace {

using namespace kiv::server;
using Clock = std::chrono::steady_clock;

// Puts in-process servers under HTTP load and turns the request times into counters. The
// PostgreSQL sides take a new database from the one Cluster, build an Instance on it and hand it
// to measure(), which picks the request and passes it to runLoad(); report() then copies the
// LoadResult into the benchmark state. Cluster and secret file are shared by the whole process,
// while each Instance owns its server and data directory. measure() holds plain pointers, so the
// Instances must outlive the call.
constexpr auto kLoadDuration = std::chrono::seconds(3);

// The PostgreSQL server of the whole run.
class Cluster {
public:
    Cluster() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/kiv-pg-bench-XXXXXX";
        m_state = std::string(::mkdtemp(pattern)) + "/cluster";
        const std::string script = std::string(KIV_SOURCE_DIR) + "/scripts/pg-cluster";
        if (std::system((script + " start " + m_state + " >/dev/null").c_str()) != 0) {
            std::fprintf(stderr, "pg_bench: the PostgreSQL server did not start\n");
            std::exit(1);
        }
        // Extraction stops at whitespace, so a line break at the end of the file stays out of the
        // URL.
        std::ifstream(m_state + "/url") >> m_url;
    }
    ~Cluster() {
        const std::string script = std::string(KIV_SOURCE_DIR) + "/scripts/pg-cluster";
        (void)std::system((script + " stop " + m_state).c_str());
        std::error_code ec;
        // m_state ends in /cluster, so its parent is the directory mkdtemp made. The error code
        // keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(std::filesystem::path(m_state).parent_path(), ec);
    }
    /// A URL of a new empty database.
    std::string freshDatabase() {
        const std::string name = "bench_" + std::to_string(++m_count);
        const std::string admin = m_url;
        const std::string command = "psql -q '" + admin + "' -c 'CREATE DATABASE " + name + "'";
        if (std::system(command.c_str()) != 0) std::exit(1);
        // Swaps the text after the last slash for the new name: an admin URL ending in /postgres
        // comes back ending in /bench_1. The database name must therefore be the last part of the
        // URL.
        return admin.substr(0, admin.rfind('/') + 1) + name;
    }

private:
    std::string m_state;
    std::string m_url;
    int m_count = 0;
};

Cluster& cluster() {
    // Built at the first call, so a run filtered down to no benchmark starts no PostgreSQL server;
    // the destructor stops it at process exit.
    static Cluster c;
    return c;
}

std::string noteBody(int revision, std::optional<long> version = std::nullopt) {
    std::string text = "Текст заметки, правка " + std::to_string(revision) + ". ";
    // One sentence is 56 characters, 47 of them Cyrillic letters of two bytes, so 103 bytes; 40 of
    // them make about 4 KB of text per note.
    for (int i = 0; i < 40; ++i) text += "Слова складываются в предложения, предложения в абзацы. ";
    // The text is pasted in unescaped, which holds only while it has no quotes, backslashes or
    // control characters.
    const std::string content =
        R"({"format":"kiv.document","version":1,"document":{"id":"d","version":1,"blocks":[{"id":"b","type":"paragraph","attrs":{},"content":[{"text":")" +
        text + R"(","marks":[]}],"children":[],"annotations":[]}],"crossBlockAnnotations":[]}})";
    // The document travels as a string inside the outer object, so stringify escapes it a second
    // time.
    kiv::json::Object body{{u"title", kiv::json::Value(u"Заметка")},
                           {u"content", kiv::json::Value(kiv::fromUtf8(content))}};
    if (version) body.set(u"version", kiv::json::Value(static_cast<double>(*version)));
    return kiv::json::stringify(kiv::json::Value(body));
}

// One in-process server on `url` (empty: SQLite in its data dir), signed in as one user.
struct Instance {
    std::string root;
    std::unique_ptr<ServerApp> app;
    std::string token;

    explicit Instance(const std::string& url, const std::string& secretFile) {
        char pattern[] = "/tmp/kiv-pg-bench-data-XXXXXX";
        root = ::mkdtemp(pattern);
        ServerOptions o;
        o.dataDir = root + "/data";
        // Two instances run at once in BM_TwoInstancesBesideOne, so no fixed port is set; port()
        // asks the app for the real one.
        o.singlePort = 0;
        o.logRequests = false;
        o.localUserName = "bench";
        // All load comes from one user at one address, so this limit and the next are set far
        // above what the benchmarks reach.
        o.authRequestsPerMinute = 1000000;
        o.maxConnectionsPerAddress = 4096;
        o.databaseUrl = url;
        o.databaseReaders = 8;
        o.secretFile = secretFile;
        app = std::make_unique<ServerApp>(o);
        app->start();
        // Signs in by direct calls on the app, so no HTTP request is spent on it. Instances on one
        // database use the same provider and subject.
        auto user = app->auth().signIn("local", "bench", "bench@localhost", std::string("bench"));
        token = app->auth().issueTokens(user.id).accessToken;
    }
    ~Instance() {
        // The server has to be gone before its data directory is deleted below.
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    [[nodiscard]] int port() const { return app->port(Family::Api); }
    [[nodiscard]] httplib::Headers headers() const {
        return {{"Authorization", "Bearer " + token}};
    }
};

const std::string& secretFile() {
    // The file is written once, at the first call; later calls return the same path, which gives
    // all instances one secret.
    static const std::string path = [] {
        const std::string p = "/tmp/kiv-pg-bench-secret.key";
        std::ofstream(p) << "0123456789abcdef0123456789abcdef0123456789abcdef\n";
        std::filesystem::permissions(
            p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return p;
    }();
    return path;
}

// Stays all zero when no request finished, which is why the benchmarks test rps before dividing by
// it.
struct LoadResult {
    double rps = 0;
    double p99us = 0;
    long errors = 0;
};

// `connections` keep-alive clients for kLoadDuration; client i talks to ports[i % ports.size()].
template <typename Request>
LoadResult runLoad(const std::vector<int>& ports, int connections, Request request) {
    // One list per client, sized before the threads start: each thread appends to its own list
    // without a lock, and the lists are merged after the join.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < connections; ++i) {
        // i is captured by value because the loop goes on changing it. The shared request callable
        // runs on all threads at once, so it may only touch state that belongs to client i.
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", ports[static_cast<std::size_t>(i) % ports.size()]);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            auto& mine = latencies[static_cast<std::size_t>(i)];
            long n = 0;
            // Relaxed order is enough: the flag carries no other data, and join() makes the
            // latencies visible to the merging thread.
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = Clock::now();
                if (!request(c, i, n++)) errors++;
                // Failed requests are timed and counted too, so read the rates together with the
                // error counter.
                mine.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(kLoadDuration);
    stop = true;
    for (auto& t : threads) t.join();
    // Taken after the joins, so requests still under way at the stop count with the time they
    // needed.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    LoadResult r;
    if (all.empty()) return r;
    r.rps = static_cast<double>(all.size()) / seconds;
    // With 200 samples the index is 198, the second largest; with 100 it is 99, the largest.
    r.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.errors = errors;
    return r;
}

enum class Load { GetNote, Autosave };

// The load through `instances` (all on one database, one user).
LoadResult measure(Load load, const std::vector<Instance*>& instances, int connections) {
    std::vector<int> ports;
    for (Instance* i : instances) ports.push_back(i->port());
    // The first instance's token is sent to every port, so the servers must accept each other's
    // tokens; they share the database and the secret file.
    const auto headers = instances.front()->headers();
    if (load == Load::GetNote) {
        httplib::Client c("127.0.0.1", ports.front());
        c.Put("/api/notes/note-bench", headers, noteBody(0), "application/json");
        return runLoad(ports, connections, [&](httplib::Client& c, int, long) {
            auto r = c.Get("/api/notes/note-bench", headers);
            return r && r->status == 200;
        });
    }
    // Each connection autosaves its own note with the version of its last answer.
    static int round = 0;
    // A new round gives new note ids, such as note-2-0 after note-1-0. Without it a second load on
    // the same database would send first saves for notes that already exist.
    ++round;
    // 0 means not saved yet, and the PUT then carries no version. Each client uses only its own
    // element, so no lock is needed.
    std::vector<long> versions(static_cast<std::size_t>(connections), 0);
    return runLoad(ports, connections, [&](httplib::Client& c, int i, long n) {
        const std::string id = "note-" + std::to_string(round) + "-" + std::to_string(i);
        auto& v = versions[static_cast<std::size_t>(i)];
        auto r = c.Put("/api/notes/" + id, headers,
                       noteBody(static_cast<int>(n), v ? std::optional<long>(v) : std::nullopt),
                       "application/json");
        if (!r || r->status != 200) return false;
        // Counts on the server raising the version by one per accepted save. A failed save leaves
        // v alone, so the next PUT repeats the same version.
        ++v;
        return true;
    });
}

void report(benchmark::State& state, const std::string& name, const LoadResult& r) {
    state.counters[name + "_rps"] = r.rps;
    state.counters[name + "_p99_us"] = r.p99us;
    state.counters[name + "_errors"] = static_cast<double>(r.errors);
}

void BM_PostgresBesideSqlite(benchmark::State& state) {
    const Load load = static_cast<Load>(state.range(0));
    const int connections = load == Load::GetNote ? 16 : 4;
    for (auto _ : state) {
        LoadResult sqlite;
        {
            // The inner scope shuts this server down before the PostgreSQL side starts, so the two
            // do not compete for the processor.
            Instance one("", secretFile());
            sqlite = measure(load, {&one}, connections);
        }
        LoadResult pg;
        {
            Instance one(cluster().freshDatabase(), secretFile());
            pg = measure(load, {&one}, connections);
        }
        report(state, "sqlite", sqlite);
        report(state, "pg", pg);
        state.counters["pg_over_sqlite"] = sqlite.rps > 0 ? pg.rps / sqlite.rps : 0;
    }
    state.SetLabel(load == Load::GetNote ? "GET note, 16 connections"
                                         : "autosave PUT, 4 connections");
}

void BM_TwoInstancesBesideOne(benchmark::State& state) {
    const Load load = static_cast<Load>(state.range(0));
    // Clients are dealt out by i % 2, so eight autosave connections put four on each of two
    // servers.
    const int connections = load == Load::GetNote ? 16 : 8;
    for (auto _ : state) {
        const std::string url = cluster().freshDatabase();
        Instance first(url, secretFile());
        const LoadResult one = measure(load, {&first}, connections);
        // Started only after the first load, so the figure for one server is taken with no second
        // one running.
        Instance second(url, secretFile());
        const LoadResult two = measure(load, {&first, &second}, connections);
        report(state, "one", one);
        report(state, "two", two);
        state.counters["scaling"] = one.rps > 0 ? two.rps / one.rps : 0;
    }
    state.SetLabel(load == Load::GetNote ? "GET note, 16 connections"
                                         : "autosave PUT, 8 connections");
}

// An iteration already holds two three-second loads, and counters are assigned, not summed, so a
// further one would only replace the figures. The library's own time also includes starting and
// stopping servers.
BENCHMARK(BM_PostgresBesideSqlite)
    ->Arg(static_cast<int>(Load::GetNote))
    ->Arg(static_cast<int>(Load::Autosave))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoInstancesBesideOne)
    ->Arg(static_cast<int>(Load::GetNote))
    ->Arg(static_cast<int>(Load::Autosave))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
