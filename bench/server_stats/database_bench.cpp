// The statistics of 90 days read from a kiv-server database holding 10,000 notes.

#include "server/db/database.h"
#include "server/stats/calendar.h"
#include "server/stats/statistics_service.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace kiv::server::stats::bench {

namespace {

// Times statisticsFor on a SQLite file that Fixture fills in its constructor and deletes in its
// destructor. The benchmark keeps one static Fixture, wraps its database in a SqliteNoteStore and
// asks for the report of user u1 over the fixture's range. Each iteration is timed by hand, and
// percentile() reduces the samples to two counters.
struct Fixture {
    std::string dir;
    std::unique_ptr<Database> db;
    // Both ends count: 31 + 29 + 30 days, as 2024 is a leap year, make 90.
    DayRange range{parseDay("2024-01-01").value(), parseDay("2024-03-30").value()};

    Fixture() {
        char pattern[] = "/tmp/kiv-stats-bench-XXXXXX";
        dir = mkdtemp(pattern);
        db = std::make_unique<Database>(dir + "/kiv.db");
        // The fixed seed makes the generator give the same numbers, and so the same rows, on every
        // run.
        std::mt19937 rng(5);
        const std::int64_t span = (range.to - range.from + 1) * kMsPerDay;
        // One transaction around 40,001 inserts; committing each row by itself would make the
        // setup far slower.
        db->transaction([&](Database& d) {
            d.prepare(
                 "INSERT INTO users (id, provider, subject, email, created_at_ms) VALUES ('u1', "
                 "'local', 'u1', 'u1@x', 0)")
                .run();
            for (int n = 0; n < 10000; ++n) {
                const std::string id = "note-" + std::to_string(n);
                const std::int64_t at =
                    range.from * kMsPerDay + static_cast<std::int64_t>(rng() % span);
                // The value is 0 to 100, and recordedAt comes from the same moment as the note's
                // created_at_ms.
                const std::string mood =
                    R"({"value":)" + std::to_string(rng() % 101) +
                    R"(,"label":"ok","currentActivities":[{"label":"Работа","source":"preset"}],)"
                    R"("plannedActivities":[{"label":"Спорт","source":"preset"}],"recordedAt":")" +
                    isoOf(at) + "\"}";
                d.prepare(
                     "INSERT INTO notes (user_id, id, title, content, version, created_at_ms, "
                     "updated_at_ms, word_count, "
                     "plain_text, preview, search_text, mood_json) VALUES ('u1', ?, 't', 'c', 3, "
                     "?, ?, 100, 'p', 'p', 's', ?)")
                    .bind(1, std::string_view(id))
                    .bind(2, at)
                    .bind(3, at)
                    .bind(4, std::string_view(mood))
                    .run();
                // Versions run from 1 to 3 and end at the 3 stored in the note row. The word delta
                // is -50 to 249; the cast to a signed type comes before the subtraction, since 10
                // - 50 would wrap around in unsigned arithmetic.
                for (int s = 0; s < 3; ++s)
                    d.prepare(
                         "INSERT INTO note_saves (user_id, note_id, event, saved_at_ms, "
                         "word_count, word_delta, version) "
                         "VALUES ('u1', ?, 'save', ?, 100, ?, ?)")
                        .bind(1, std::string_view(id))
                        .bind(2, range.from * kMsPerDay + static_cast<std::int64_t>(rng() % span))
                        .bind(3, static_cast<std::int64_t>(rng() % 300) - 50)
                        .bind(4, static_cast<std::int64_t>(s + 1))
                        .run();
            }
        });
    }
    ~Fixture() {
        // Closes the database before its directory is removed.
        db.reset();
        std::filesystem::remove_all(dir);
    }

    static std::string isoOf(std::int64_t ms) {
        const std::string day = formatDay(dayOfMs(ms));
        const std::int64_t inDay = ms - dayOfMs(ms) * kMsPerDay;
        char buffer[32];
        // Seconds are dropped: 45,296,000 ms into the day gives hour 12 and minute 754 % 60 = 34,
        // so T12:34:00.000Z.
        std::snprintf(buffer, sizeof buffer, "T%02d:%02d:00.000Z",
                      static_cast<int>(inDay / 3'600'000), static_cast<int>(inDay / 60'000 % 60));
        return day + buffer;
    }
};

// Sorts its own copy, so the caller's order stays. The position is cut down to a whole index: 100
// samples at 0.95 give 94.05, so index 94. Needs at least one sample, because size() - 1 wraps on
// an empty vector.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

void BM_StatisticsFromDatabase(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count;
    // static keeps the database from being filled again.
    static Fixture fixture;
    SqliteNoteStore notes(*fixture.db);
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        StatisticsReport report = statisticsFor(notes, "u1", fixture.range);
        benchmark::DoNotOptimize(report);
        // The clock is read before the report is destroyed, so freeing it is not in the sample.
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p95_us"] = percentile(us, 0.95);
}
BENCHMARK(BM_StatisticsFromDatabase)->Unit(benchmark::kMillisecond);

}  // namespace kiv::server::stats::bench
