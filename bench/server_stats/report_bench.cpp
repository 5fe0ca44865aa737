// The statistics report for 90 days over 10,000 notes (three saves and one mood each).
//
//   build-*/bench/kiv_server_stats_bench
//
// BM_BuildReport times the aggregation alone; BM_StatisticsFromDatabase (when the server is
// built) the whole request path without HTTP: the SQL reads, the mood parsing and the report.

#include "server/stats/calendar.h"
#include "server/stats/report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace kiv::server::stats::bench {

// Times buildReport over records held in memory. records() makes the save and mood lists once from
// a fixed seed, and BM_BuildReport passes the same constant lists to each iteration, so samples
// differ only by timing. percentile() then turns the samples into the two counters.
constexpr int kNotes = 10000;

struct Records {
    DayRange range;
    std::vector<SaveRecord> saves;
    std::vector<MoodRecord> moods;
};

const Records& records() {
    static const Records r = [] {
        Records out;
        out.range = {parseDay("2024-01-01").value(), parseDay("2024-03-30").value()};
        std::mt19937 rng(3);
        const std::vector<std::string> current = {"Работа", "Учёба",    "Спорт",
                                                  "Чтение", "Прогулка", "Отдых"};
        const std::vector<std::string> planned = {"Глубокая работа", "Звонки", "Спорт", "Книга"};
        const std::int64_t span = (out.range.to - out.range.from + 1) * kMsPerDay;
        for (int n = 0; n < kNotes; ++n) {
            const std::string id = "note-" + std::to_string(n);
            // The delta is -50 to 249. Braced initialisers are evaluated left to right, so the
            // order of the random draws, and with it the data, is fixed.
            for (int s = 0; s < 3; ++s)
                out.saves.push_back(
                    {id, out.range.from * kMsPerDay + static_cast<std::int64_t>(rng() % span),
                     static_cast<int>(rng() % 300) - 50});
            // Drawn into a variable first because the record needs it twice, as the number and for
            // its label.
            const int value = static_cast<int>(rng() % 101);
            // The two current activities are drawn independently, so one record can name the same
            // activity twice.
            out.moods.push_back(
                {id,
                 out.range.from * kMsPerDay + static_cast<std::int64_t>(rng() % span),
                 value,
                 moodLabelOf(value),
                 {current[rng() % current.size()], current[rng() % current.size()]},
                 {planned[rng() % planned.size()]}});
        }
        return out;
    }();
    return r;
}

double percentile(std::vector<double> v, double p) {
    // v is a copy, so sorting leaves the samples alone. Ten samples at 0.50 give 4.5, cut to index
    // 4, the fifth smallest. An empty vector is not allowed.
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_BuildReport(benchmark::State& state) {
    // Fetched before the loop, so building the records is not part of a sample.
    const Records& r = records();
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        StatisticsReport report = buildReport(r.range, r.saves, r.moods);
        // Keeps the compiler from dropping a report that nothing reads.
        benchmark::DoNotOptimize(report);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p95_us"] = percentile(us, 0.95);
}
// The unit applies to the library's own time column; the two counters stay in microseconds.
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMillisecond);

}  // namespace kiv::server::stats::bench

BENCHMARK_MAIN();
