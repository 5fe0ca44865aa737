// The statistics view's own work, side by side in one run:
//
//   build/bench/kiv_stats_bench
//
// BM_ChartPath366 computes the monotone path of a year of days (366 points). BM_DashboardYearVsWeek
// hands the controller a report already in the cache and lays out the three day charts, for a
// 365-day report and a 7-day one in turn; its counter `ratio` is the year's time over the week's
// (the target is at most 3).

#include "fake_transport.h"
#include "stats/chart_geometry.h"
#include "stats/data/chart_path.h"
#include "stats/stats_controller.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>

namespace kiv::stats::bench {

namespace {

QJsonObject report(int days, int salt) {
    QJsonArray points, heatmap, mood;
    const QDate first(2024, 1, 1);
    for (int i = 0; i < days; ++i) {
        const QString day = first.addDays(i).toString(Qt::ISODate);
        const int words = (i * 37 + salt) % 7 == 0 ? 0 : (i * 53 + salt) % 900;
        points.append(QJsonObject{{"day", day}, {"noteCount", words / 200}, {"wordCount", words}});
        heatmap.append(QJsonObject{{"day", day},
                                   {"noteCount", words / 200},
                                   {"wordCount", words},
                                   {"intensity", words / 230},
                                   {"weekday", first.addDays(i).dayOfWeek()}});
        mood.append(QJsonObject{{"day", day},
                                {"averageValue", i % 3 ? QJsonValue(30 + i % 60) : QJsonValue()},
                                {"entryCount", i % 3 ? 1 : 0}});
    }
    return {{"from", first.toString(Qt::ISODate)},
            {"to", first.addDays(days - 1).toString(Qt::ISODate)},
            {"points", points},
            {"heatmap", heatmap},
            {"topDays", QJsonArray{points[0], points[days - 1]}},
            {"mood", QJsonObject{{"entries", days}, {"averageValue", 55}, {"points", mood}}}};
}

void BM_ChartPath366(benchmark::State& state) {
    QList<QPointF> points;
    for (int i = 0; i < 366; ++i) points.append({i * 3.0, 300.0 - (i * 53 % 900) / 3.0});
    for (auto _ : state) benchmark::DoNotOptimize(monotonePath(points));
}
BENCHMARK(BM_ChartPath366);

/// A controller shown a report from the cache, with the geometry of its three day charts.
struct Dashboard {
    service::FakeClock clock{1704067200000};
    service::QueryClient cache{clock};
    service::testing::FakeTransport transport;
    StatsClient client{transport};
    std::unique_ptr<StatsController> controller;
    ChartGeometry words, notes, mood;

    Dashboard() {
        transport.setHandler([](const service::Request&) {
            return service::testing::ScriptedReply::json(200, "{}");
        });
        controller = std::make_unique<StatsController>(cache, client, clock);
        for (ChartGeometry* g : {&words, &notes, &mood}) {
            g->setPlotWidth(480);
            g->setPlotHeight(290);
        }
        mood.setFixedMax(100);
        QCoreApplication::processEvents();
    }

    /// Puts `data` in the cache under the shown range and lays out the charts.
    void show(const QJsonObject& data) {
        cache.setQueryData(statisticsKey({controller->from(), controller->to()}), data);
        words.setValues(controller->wordsChart().value("values").toList());
        words.setLabels(controller->wordsChart().value("labels").toStringList());
        words.setSelectedIndex(controller->selectedIndex());
        notes.setValues(controller->notesChart().value("values").toList());
        notes.setLabels(controller->notesChart().value("labels").toStringList());
        notes.setSelectedIndex(controller->selectedIndex());
        mood.setValues(controller->moodChart().value("values").toList());
        mood.setLabels(controller->moodChart().value("labels").toStringList());
        mood.setSelectedIndex(controller->moodSelectedIndex());
    }
};

void BM_DashboardYearVsWeek(benchmark::State& state) {
    Dashboard dashboard;
    // Two variants of each so that every round is a real change.
    const QJsonObject year[2] = {report(365, 1), report(365, 2)};
    const QJsonObject week[2] = {report(7, 1), report(7, 2)};
    using Clock = std::chrono::steady_clock;
    Clock::duration yearTime{}, weekTime{};
    int round = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dashboard.show(year[round % 2]);
        const auto t1 = Clock::now();
        dashboard.show(week[round % 2]);
        const auto t2 = Clock::now();
        yearTime += t1 - t0;
        weekTime += t2 - t1;
        ++round;
    }
    state.counters["year_us"] = std::chrono::duration<double, std::micro>(yearTime).count() / round;
    state.counters["week_us"] = std::chrono::duration<double, std::micro>(weekTime).count() / round;
    state.counters["ratio"] =
        std::chrono::duration<double>(yearTime) / std::chrono::duration<double>(weekTime);
}
BENCHMARK(BM_DashboardYearVsWeek)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace kiv::stats::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
