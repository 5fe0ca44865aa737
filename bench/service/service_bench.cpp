// The event-stream parser and the cache's key removal, each measured side by side in one run.
//
//   build-*/bench/kiv_service_bench
//
// SseSideBySide: one stream of 2,000 notifications (about 400 KB) and one single event carrying
// 256 KB of data, each fed whole and one byte at a time; counters give MB/s for both and the
// slow-down of byte-by-byte feeding (close to a constant factor when the parser is linear).
// CacheRemoval: 10,000 cached note details; removing one exact key against removing a prefix
// that matches a single key (the prefix has to look at every key).

#include "base/sse_stream_parser.h"
#include "service/cache/query_client.h"
#include "service/cache/query_keys.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string manyEvents() {
    std::string s;
    for (int i = 0; i < 2000; ++i) {
        s += "event: notification\ndata: {\"id\":\"n" + std::to_string(i) +
             "\",\"kind\":\"ai_suggestion\",\"status\":\"delivered\",\"title\":\"Заметка похожа на "
             "другую\","
             "\"createdAt\":\"2024-05-01T10:00:00.000Z\"}\n\n: ping\n\n";
    }
    return s;
}

std::string oneLargeEvent() {
    return "event: notification\ndata: " + std::string(256 * 1024, 'x') + "\n\n";
}

double secondsToParse(const std::string& stream, std::size_t piece) {
    const auto start = Clock::now();
    kiv::service::SseStreamParser parser;
    std::size_t events = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        events += parser.feed(std::string_view(stream).substr(at, piece)).size();
    }
    benchmark::DoNotOptimize(events);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void SseSideBySide(benchmark::State& state) {
    const std::string stream = state.range(0) == 0 ? manyEvents() : oneLargeEvent();
    double whole = 0;
    double bytewise = 0;
    for (auto _ : state) {
        whole += secondsToParse(stream, stream.size());
        bytewise += secondsToParse(stream, 1);
    }
    const double mb =
        static_cast<double>(stream.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["whole_MBps"] = mb / whole;
    state.counters["bytewise_MBps"] = mb / bytewise;
    state.counters["bytewise_slowdown"] = bytewise / whole;
    state.SetLabel(state.range(0) == 0 ? "2000 events" : "one 256 KB event");
}
BENCHMARK(SseSideBySide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CacheRemoval(benchmark::State& state) {
    kiv::ManualScheduler clock;
    kiv::service::QueryClient cache(clock);
    for (int i = 0; i < 10000; ++i) {
        cache.setQueryData(
            kiv::service::queryKeys::backendNotesDetail(QStringLiteral("note-%1").arg(i)), i);
    }
    const QJsonArray key = kiv::service::queryKeys::backendNotesDetail(QStringLiteral("note-5000"));
    double exact = 0;
    double prefix = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        cache.removeQueries(key, true);
        exact += std::chrono::duration<double>(Clock::now() - start).count();
        cache.setQueryData(key, 1);
        start = Clock::now();
        cache.removeQueries(key);
        prefix += std::chrono::duration<double>(Clock::now() - start).count();
        cache.setQueryData(key, 1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["exact_us"] = exact / n * 1e6;
    state.counters["prefix_us"] = prefix / n * 1e6;
    state.counters["prefix_over_exact"] = prefix / exact;
}
BENCHMARK(CacheRemoval)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
