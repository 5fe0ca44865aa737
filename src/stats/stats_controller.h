#pragma once

#include "stats/chart_series.h"
#include "stats/rows_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/cache/query_client.h"
#include "service/core/clock.h"
#include "stats/data/periods.h"
#include "stats/data/report.h"
#include "stats/data/stats_client.h"
#endif

#include <map>
#include <memory>

namespace kiv::service {
class Query;
class QueryClient;
}  // namespace kiv::service

namespace kiv::stats {

class StatsClient;

/// The statistics dashboard's state: the period and its range, the report query in the cache
/// (under ["stats","statistics",{from,to}], fresh for 60 s), the selected day, the hourly chart
/// mode, and every text, tone and list the dashboard shows, derived in C++.
///
/// Made by the application root (C++) with the window's cache and the statistics client, then
/// handed to `StatisticsDashboard` as its required `controller`. The query starts at once.
class StatsController final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application root with the cache and the statistics client")

public:
    enum class Status { Loading, Failed, Ready };
    Q_ENUM(Status)

private:
    Q_PROPERTY(QString periodId READ periodId WRITE setPeriodId NOTIFY periodChanged)
    /// Rows: periodId, label.
    Q_PROPERTY(kiv::stats::RowsModel* periods READ periods CONSTANT)
    Q_PROPERTY(int periodIndex READ periodIndex NOTIFY periodChanged)
    Q_PROPERTY(QString from READ from NOTIFY periodChanged)
    Q_PROPERTY(QString to READ to NOTIFY periodChanged)
    /// The period switch's range: "05 мая" or "06 апр. - 05 мая".
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY periodChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    /// "words" or "notes".
    Q_PROPERTY(QString hourlyMode READ hourlyMode WRITE setHourlyMode NOTIFY hourlyModeChanged)
    /// Rows: modeId, label.
    Q_PROPERTY(kiv::stats::RowsModel* hourlyModes READ hourlyModes CONSTANT)

    // The shown report.
    Q_PROPERTY(bool oneDayLayout READ oneDayLayout NOTIFY reportChanged)
    Q_PROPERTY(QString reportRangeText READ reportRangeText NOTIFY reportChanged)
    /// "Дневной срез по часам" or "Периодный обзор".
    Q_PROPERTY(QString layoutText READ layoutText NOTIFY reportChanged)
    /// Rows: icon, label, value, caption.
    Q_PROPERTY(kiv::stats::RowsModel* summaryTiles READ summaryTiles CONSTANT)
    Q_PROPERTY(QString pulseLabel READ pulseLabel NOTIFY reportChanged)
    /// Rows: title, value, detail, tone, toneColor.
    Q_PROPERTY(kiv::stats::RowsModel* insights READ insights CONSTANT)
    /// The period's charts; the mood chart has an averageColor, the notes chart its dots. The
    /// hourly chart is the one day's, for the hourly mode.
    Q_PROPERTY(kiv::stats::ChartSeries wordsChart READ wordsChart NOTIFY reportChanged)
    Q_PROPERTY(kiv::stats::ChartSeries notesChart READ notesChart NOTIFY reportChanged)
    Q_PROPERTY(kiv::stats::ChartSeries moodChart READ moodChart NOTIFY reportChanged)
    Q_PROPERTY(kiv::stats::ChartSeries hourlyChart READ hourlyChart NOTIFY hourlyChartChanged)

    // The selected day.
    Q_PROPERTY(QString selectedDay READ selectedDay NOTIFY selectionChanged)
    /// Index of the selected day in the day points (-1: none) and in the mood points.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(int moodSelectedIndex READ moodSelectedIndex NOTIFY selectionChanged)
    /// has, title, meta, emptyText, label, description, intensity, badge, notes, words,
    /// wordsPerNote, mood, note.
    Q_PROPERTY(QVariantMap dayCard READ dayCard NOTIFY selectionChanged)

    // Mood.
    Q_PROPERTY(bool hasMoodEntries READ hasMoodEntries NOTIFY reportChanged)
    /// The dominant label ("" without one), its title, the average pill.
    Q_PROPERTY(QString dominantLabel READ dominantLabel NOTIFY reportChanged)
    Q_PROPERTY(QString dominantTitle READ dominantTitle NOTIFY reportChanged)
    Q_PROPERTY(QString moodPillText READ moodPillText NOTIFY reportChanged)
    Q_PROPERTY(QColor moodPillColor READ moodPillColor NOTIFY reportChanged)
    /// Rows: label, title, count, color, share, bar.
    Q_PROPERTY(kiv::stats::RowsModel* spectrum READ spectrum CONSTANT)
    Q_PROPERTY(QString moodContextMeta READ moodContextMeta NOTIFY reportChanged)
    Q_PROPERTY(bool hasActivities READ hasActivities NOTIFY reportChanged)
    /// Rows: label, count, share, bar.
    Q_PROPERTY(kiv::stats::RowsModel* currentActivities READ currentActivities CONSTANT)
    Q_PROPERTY(kiv::stats::RowsModel* plannedActivities READ plannedActivities CONSTANT)

    // Calendar, best days, weekdays.
    Q_PROPERTY(QString calendarMeta READ calendarMeta NOTIFY reportChanged)
    Q_PROPERTY(int calendarWeekCount READ calendarWeekCount NOTIFY reportChanged)
    /// Week after week, Monday to Sunday. Rows: day ("" for an empty cell), name, intensity,
    /// selected.
    Q_PROPERTY(kiv::stats::RowsModel* calendarCells READ calendarCells CONSTANT)
    /// Rows: place, day, label, notes, words, selected.
    Q_PROPERTY(kiv::stats::RowsModel* bestDays READ bestDays CONSTANT)
    /// Rows: name, bar, activeText, words, average.
    Q_PROPERTY(kiv::stats::RowsModel* weekdays READ weekdays CONSTANT)

public:
    StatsController(service::QueryClient& cache, StatsClient& client,
                    Scheduler& clock = service::SystemScheduler::instance(),
                    QObject* parent = nullptr);
    ~StatsController() override;

    [[nodiscard]] QString periodId() const { return m_periodId; }
    /// Switches the period. A period whose report is not cached clears the selected day and the
    /// hourly mode; a cached one shows at once and keeps them.
    void setPeriodId(const QString& id);
    [[nodiscard]] RowsModel* periods() const { return m_periods; }
    [[nodiscard]] int periodIndex() const;
    [[nodiscard]] QString from() const { return m_range.from; }
    [[nodiscard]] QString to() const { return m_range.to; }
    [[nodiscard]] QString rangeText() const;
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QString hourlyMode() const { return m_hourlyMode; }
    void setHourlyMode(const QString& mode);
    [[nodiscard]] RowsModel* hourlyModes() const { return m_hourlyModes; }

    [[nodiscard]] bool oneDayLayout() const;
    [[nodiscard]] QString reportRangeText() const;
    [[nodiscard]] QString layoutText() const;
    [[nodiscard]] RowsModel* summaryTiles() const { return m_summaryTiles; }
    [[nodiscard]] QString pulseLabel() const;
    [[nodiscard]] RowsModel* insights() const { return m_insights; }
    [[nodiscard]] ChartSeries wordsChart() const { return m_wordsChart; }
    [[nodiscard]] ChartSeries notesChart() const { return m_notesChart; }
    [[nodiscard]] ChartSeries moodChart() const { return m_moodChart; }
    [[nodiscard]] ChartSeries hourlyChart() const { return m_hourlyChart; }

    [[nodiscard]] QString selectedDay() const;
    [[nodiscard]] int selectedIndex() const { return m_selectedIndex; }
    [[nodiscard]] int moodSelectedIndex() const;
    [[nodiscard]] QVariantMap dayCard() const;

    [[nodiscard]] bool hasMoodEntries() const;
    [[nodiscard]] QString dominantLabel() const;
    [[nodiscard]] QString dominantTitle() const;
    [[nodiscard]] QString moodPillText() const;
    [[nodiscard]] QColor moodPillColor() const;
    [[nodiscard]] RowsModel* spectrum() const { return m_spectrum; }
    [[nodiscard]] QString moodContextMeta() const;
    [[nodiscard]] bool hasActivities() const;
    [[nodiscard]] RowsModel* currentActivities() const { return m_current; }
    [[nodiscard]] RowsModel* plannedActivities() const { return m_planned; }
    [[nodiscard]] QString calendarMeta() const;
    [[nodiscard]] int calendarWeekCount() const { return m_calendarWeekCount; }
    [[nodiscard]] RowsModel* calendarCells() const { return m_calendarCells; }
    [[nodiscard]] RowsModel* bestDays() const { return m_bestDays; }
    [[nodiscard]] RowsModel* weekdays() const { return m_weekdays; }

    /// The report now shown (empty before the first answer).
    [[nodiscard]] const StatisticsReport& report() const { return m_report; }

    /// Makes `day` the selected day of every card and chart.
    Q_INVOKABLE void selectDay(const QString& day);
    /// Selects the day of point `index` of the "words", "notes" or "mood" chart.
    Q_INVOKABLE void selectPoint(const QString& chart, int index);
    /// Asks for the report again (the error card's "Повторить").
    Q_INVOKABLE void retry();
    /// The view became visible again: the report is fetched again when it is older than 60 s.
    Q_INVOKABLE void shown();
    /// The tooltip of point `index` of chart "words", "notes", "mood" or "hourly": title, name,
    /// value. Empty for a point without a value.
    Q_INVOKABLE QVariantMap tooltip(const QString& chart, int index) const;

Q_SIGNALS:
    void periodChanged();
    void statusChanged();
    void hourlyModeChanged();
    void hourlyChartChanged();
    void reportChanged();
    void selectionChanged();

private:
    void watch();
    void onQueryChanged();
    void setStatus(Status status, const QString& errorText);
    void rebuildReport();
    void rebuildSelection();
    void rebuildHourly();
    static QCoro::Task<QJsonValue> fetchReport(StatsClient* client, DayRange range,
                                               AbortSignal signal, QPointer<StatsController> self,
                                               QString hash);

    service::QueryClient& m_cache;
    StatsClient& m_client;
    Scheduler& m_clock;
    QString m_periodId = QString::fromLatin1(kDefaultPeriodId);
    DayRange m_range;
    std::unique_ptr<service::Query> m_query;
    QJsonValue m_shownData;
    StatisticsReport m_report;
    Status m_status = Status::Loading;
    QString m_errorText;
    QString m_hourlyMode = QStringLiteral("words");
    QString m_chosenDay;
    int m_selectedIndex = -1;
    int m_calendarWeekCount = 0;
    std::map<QString, std::exception_ptr> m_failures;  // the last failure per range key

    ChartSeries m_wordsChart;
    ChartSeries m_notesChart;
    ChartSeries m_moodChart;
    ChartSeries m_hourlyChart;
    RowsModel* m_periods;
    RowsModel* m_hourlyModes;
    RowsModel* m_summaryTiles;
    RowsModel* m_insights;
    RowsModel* m_spectrum;
    RowsModel* m_current;
    RowsModel* m_planned;
    RowsModel* m_calendarCells;
    RowsModel* m_bestDays;
    RowsModel* m_weekdays;
};

}  // namespace kiv::stats
