// The statistics view's own work, side by side in one run:
//
//   build/bench/kiv_stats_bench
//
// BM_ChartPath366 computes the monotone path of a year of days (366 points). BM_DashboardYearVsWeek
// hands the controller a report already in the cache and lays out the three day charts, for a
// 365-day report and a 7-day one in turn; its counter `ratio` is the year's time over the week's.
// BM_DashboardFrameYearVsWeek does the same with the whole dashboard in a window (the software
// renderer, offscreen unless QT_QPA_PLATFORM says otherwise), from the report in the cache to the
// drawn frame; its `ratio` is the one with a target (at most 3).

#include "fake_transport.h"
#include "stats/chart_geometry.h"
#include "stats/data/chart_path.h"
#include "stats/stats_controller.h"

#include <benchmark/benchmark.h>
#include <QDate>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>

Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_StatsPlugin)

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
    ManualScheduler clock{1704067200000};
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
        words.setValues(controller->wordsChart().values);
        words.setLabels(controller->wordsChart().labels);
        words.setSelectedIndex(controller->selectedIndex());
        notes.setValues(controller->notesChart().values);
        notes.setLabels(controller->notesChart().labels);
        notes.setSelectedIndex(controller->selectedIndex());
        mood.setValues(controller->moodChart().values);
        mood.setLabels(controller->moodChart().labels);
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

/// The dashboard of `Dashboard`'s controller in a window the size of a desktop screen.
struct DashboardWindow {
    Dashboard data;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    DashboardWindow() {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1280, 3400);
        QQmlComponent component(&engine);
        component.loadUrl(QUrl(QStringLiteral("qrc:/Kiv/Stats/StatisticsDashboard.qml")));
        if (!component.isReady()) qFatal("%s", qPrintable(component.errorString()));
        item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"controller", QVariant::fromValue(data.controller.get())}})));
        if (!item) qFatal("no dashboard: %s", qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        item->setWidth(1240);
        window.show();
    }

    /// Puts `report` in the cache and draws the next frame.
    void draw(const QJsonObject& report) {
        data.cache.setQueryData(statisticsKey({data.controller->from(), data.controller->to()}),
                                report);
        QCoreApplication::processEvents();
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
};

void BM_DashboardFrameYearVsWeek(benchmark::State& state) {
    DashboardWindow dashboard;
    const QJsonObject year[2] = {report(365, 1), report(365, 2)};
    const QJsonObject week[2] = {report(7, 1), report(7, 2)};
    dashboard.draw(week[1]);  // the first frame builds what every later one reuses
    using Clock = std::chrono::steady_clock;
    Clock::duration yearTime{}, weekTime{};
    int round = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dashboard.draw(year[round % 2]);
        const auto t1 = Clock::now();
        dashboard.draw(week[round % 2]);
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
BENCHMARK(BM_DashboardFrameYearVsWeek)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace kiv::stats::bench

int main(int argc, char** argv) {
    // A window without a screen, drawn by the software renderer, unless the caller chose.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
