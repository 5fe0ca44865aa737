/*
 * Feeds the dashboard from one cached query per period. watch() subscribes to the query of the
 * current range, onQueryChanged() parses a changed answer into m_report and derives the status,
 * and rebuildReport() fills the row models and chart series before it goes on to rebuildHourly()
 * and rebuildSelection(). The chosen day and the hourly mode live outside the report, so they can
 * be applied again to the next one. Getters such as dayCard() compute from m_report and
 * m_selectedIndex when read, so both must be in place before a signal goes out.
 */
#include "stats/stats_controller.h"

#include "service/cache/query_keys.h"
#include "stats/data/derive.h"
#include "stats/data/formats.h"

#include <QJsonDocument>

#include <cmath>

namespace kiv::stats {

namespace {

// Adding 0.5 and taking the floor rounds halves up: 66.5 gives "67/100" and 66.4 gives "66/100".
QString roundedMood(std::optional<double> value, const QString& none) {
    if (!value) return none;
    return QString::number(static_cast<qint64>(std::floor(*value + 0.5))) + QStringLiteral("/100");
}

// The compact JSON text of a cache key, used to index m_failures. watch() and onQueryChanged()
// must both build it here, or a recorded failure would not be found again.
QString keyHash(const QJsonArray& key) {
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

QVariantList numbers(const QList<DayPoint>& points, bool words) {
    QVariantList out;
    out.reserve(points.size());
    for (const DayPoint& p : points) out.append(words ? p.wordCount : p.noteCount);
    return out;
}

QStringList axisDays(const QList<DayPoint>& points) {
    QStringList out;
    out.reserve(points.size());
    for (const DayPoint& p : points) out.append(axisDay(p.day));
    return out;
}

QString percentText(double value) {
    return formatPercent(value);
}

}  // namespace

// The row models are children of the controller and go with it. The cache, the client and the
// clock are held by reference and must outlive it.
StatsController::StatsController(service::QueryClient& cache, StatsClient& client, Scheduler& clock,
                                 QObject* parent)
    : QObject(parent),
      m_cache(cache),
      m_client(client),
      m_clock(clock),
      m_periods(new RowsModel({"periodId", "label"}, this)),
      m_hourlyModes(new RowsModel({"modeId", "label"}, this)),
      m_summaryTiles(new RowsModel({"icon", "label", "value", "caption"}, this)),
      m_insights(new RowsModel({"title", "value", "detail", "tone", "toneColor"}, this)),
      m_spectrum(new RowsModel({"label", "title", "count", "color", "share", "bar"}, this)),
      m_current(new RowsModel({"label", "count", "share", "bar"}, this)),
      m_planned(new RowsModel({"label", "count", "share", "bar"}, this)),
      m_calendarCells(new RowsModel({"day", "title", "intensity", "selected"}, this)),
      m_bestDays(new RowsModel({"place", "day", "label", "notes", "words", "selected"}, this)),
      m_weekdays(new RowsModel({"name", "bar", "activeText", "words", "average"}, this)) {
    QList<QVariantMap> rows;
    for (const Period& p : stats::periods()) rows.append({{"periodId", p.id}, {"label", p.label}});
    m_periods->setRows(rows);
    m_hourlyModes->setRows({{{"modeId", "words"}, {"label", QStringLiteral("Слова")}},
                            {{"modeId", "notes"}, {"label", QStringLiteral("Заметки")}}});
    // Fills the models and charts from the empty default report, so that bindings find tiles and
    // empty texts before any answer has come.
    rebuildReport();
    watch();
}

StatsController::~StatsController() = default;

// Works without the controller: everything comes in as an argument, and the controller is reached
// only through the QPointer. A fetch that outlives it still finishes and merely records no
// failure. The client is a plain pointer and must outlive the fetch.
QCoro::Task<QJsonValue> StatsController::fetchReport(StatsClient* client, DayRange range,
                                                     AbortSignal signal,
                                                     QPointer<StatsController> self, QString hash) {
    try {
        // Awaited inside the try, because a failure of the request surfaces at the co_await and
        // only then reaches the catch.
        co_return co_await client->statisticsBody(std::move(range), std::move(signal));
    } catch (...) {
        // The cache keeps only the failure's message; the view also needs its kind (a 401 reads
        // differently), so the controller keeps the failure itself per range.
        if (self) self->m_failures[hash] = std::current_exception();
        // Thrown on so that the cache still sees the fetch fail; the record above only adds the
        // kind of failure.
        throw;
    }
}

// Subscribes to the report of the current period. The clock is read here, so m_range stays as it
// is past midnight UTC until the next call.
void StatsController::watch() {
    m_range = periodRange(m_periodId, m_clock.nowMs());
    const QJsonArray key = statisticsKey(m_range);
    const QString hash = keyHash(key);
    StatsClient* client = &m_client;
    const DayRange range = m_range;
    QPointer<StatsController> self(this);
    // Holds the range and the hash by value, so a fetch that ends after a period switch still
    // files its failure under the range it asked for.
    auto fetch = [client, range, self, hash](AbortSignal signal) {
        return fetchReport(client, range, std::move(signal), self, hash);
    };
    // The old handle goes first so that its release and the new watch see one consistent cache.
    m_query.reset();
    m_query.reset(m_cache.watch(key, fetch, service::queryKeys::policyFor(key)));
    connect(m_query.get(), &service::Query::changed, this, &StatsController::onQueryChanged);
    // Reads the state once by hand, since whatever the cache already holds for this key was there
    // before the connection was made.
    onQueryChanged();
}

void StatsController::onQueryChanged() {
    const QJsonValue& data = m_query->json();
    const bool hasData = !data.isUndefined() && !data.isNull();
    // The query also reports changes of status alone; comparing the data first avoids parsing and
    // rebuilding an unchanged report. Without data nothing is cleared, so the previous report
    // stays in m_report while a new range loads.
    if (hasData && data != m_shownData) {
        m_shownData = data;
        m_report = parseReport(data);
        rebuildReport();
    }
    const QString status = m_query->status();
    // A failed query that is being fetched again counts as loading, even if it has older data.
    // Once the fetch has stopped, the failure takes precedence over that data. A refetch of a
    // query without an error leaves the status at Ready as long as data is there.
    if (status == QLatin1String("error") && !m_query->fetching()) {
        // A recorded exception lets failureText() tell the kinds of failure apart; without one for
        // this key only the cache's message is left to show.
        const auto it = m_failures.find(keyHash(m_query->key()));
        setStatus(Status::Failed, it != m_failures.end() ? failureText(it->second)
                                                         : failureText(0, m_query->error()));
    } else if (hasData && status != QLatin1String("error")) {
        setStatus(Status::Ready, {});
    } else {
        setStatus(Status::Loading, {});
    }
}

void StatsController::setStatus(Status status, const QString& errorText) {
    // The query may signal many times with the same outcome, and this keeps statusChanged() to
    // real changes.
    if (status == m_status && errorText == m_errorText) return;
    m_status = status;
    m_errorText = errorText;
    Q_EMIT statusChanged();
}

void StatsController::setPeriodId(const QString& id) {
    if (id == m_periodId) return;
    m_periodId = id;
    const DayRange next = periodRange(id, m_clock.nowMs());
    // A period whose report is cached keeps the chosen day and the hourly mode. One that has to be
    // loaded starts without a chosen day and with words. The check comes before watch(), which may
    // itself create the entry it looks for.
    if (!m_cache.getQueryData(statisticsKey(next))) {
        m_chosenDay.clear();
        setHourlyMode(QStringLiteral("words"));
    }
    watch();
    Q_EMIT periodChanged();
    // watch() rebuilds the selection only when it gets different data. While the old report is
    // still in place, a cleared choice takes effect through this call.
    rebuildSelection();
}

// The position in periods(), or -1 for an id that is not listed. setPeriodId() stores such an id
// as it is, and its range then covers 30 days.
int StatsController::periodIndex() const {
    const auto& all = stats::periods();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].id == m_periodId) return static_cast<int>(i);
    }
    return -1;
}

// The range asked for, while reportRangeText() gives the range of the report in m_report. The two
// differ from a period switch until the new answer arrives.
QString StatsController::rangeText() const {
    return stats::rangeText(m_range.from, m_range.to);
}

void StatsController::setHourlyMode(const QString& mode) {
    // Any mode other than "notes" becomes "words", so m_hourlyMode takes no third value from here.
    const QString next = mode == QLatin1String("notes") ? mode : QStringLiteral("words");
    if (next == m_hourlyMode) return;
    m_hourlyMode = next;
    Q_EMIT hourlyModeChanged();
    rebuildHourly();
}

bool StatsController::oneDayLayout() const {
    return isOneDayLayout(m_report);
}

QString StatsController::reportRangeText() const {
    return stats::rangeText(m_report.from, m_report.to);
}

QString StatsController::layoutText() const {
    return oneDayLayout() ? QStringLiteral("Дневной срез по часам")
                          : QStringLiteral("Периодный обзор");
}

QString StatsController::pulseLabel() const {
    return periodPulse(m_report.points);
}

// Derives the view's data from m_report. The row models announce their own changes as they are
// filled, but the chart series and the week count are plain members, so reportChanged() must come
// after all of them are set.
void StatsController::rebuildReport() {
    const StatisticsReport& r = m_report;
    // Bindings read the selected day while the new report's signals go out, before the
    // selection's own rebuild: the index must already point into the new points.
    m_selectedIndex = selectedPointIndex(r.points, m_chosenDay);
    const bool oneDay = isOneDayLayout(r);
    const HourFigures hours = hourFigures(r.hourly);

    // Both layouts have the same four tiles and differ only in texts and icons, so later updates
    // keep the row count and avoid a model reset. With 12 active days among 30 points the third
    // tile reads "12 из 30"; for one day with 5 active hours it reads "5 из 24".
    m_summaryTiles->setRows(
        {{{"icon", "document"},
          {"label", QStringLiteral("Заметки")},
          {"value", formatNumber(r.totals.noteCount)},
          {"caption", oneDay
                          ? QStringLiteral("за день")
                          : formatOneDecimal(r.averages.notesPerDay) + QStringLiteral(" / день")}},
         {{"icon", "lines"},
          {"label", QStringLiteral("Слова")},
          {"value", formatNumber(r.totals.wordCount)},
          {"caption", oneDay ? QStringLiteral("за день")
                             : formatCompact(r.averages.wordsPerDay) + QStringLiteral(" / день")}},
         {{"icon", oneDay ? "clock" : "calendar"},
          {"label", oneDay ? QStringLiteral("Часы") : QStringLiteral("Дни")},
          {"value", oneDay ? formatNumber(hours.activeHours) + QStringLiteral(" из 24")
                           : formatNumber(r.totals.activeDays) + QStringLiteral(" из ") +
                                 formatNumber(static_cast<double>(r.points.size()))},
          {"caption", oneDay ? (hours.peak ? QStringLiteral("пик в ") + hourLabel(hours.peak->hour)
                                           : QStringLiteral("пик пока пустой"))
                             : QStringLiteral("активных дней")}},
         {{"icon", "sun"},
          {"label", QStringLiteral("Настроение")},
          {"value", roundedMood(r.mood.averageValue, QStringLiteral("—"))},
          {"caption", r.mood.entries > 0
                          ? formatNumber(r.mood.entries) + QStringLiteral(" отмет., ") +
                                moodTitle(r.mood.dominantLabel)
                          : QStringLiteral("нет отметок")}}});

    QList<QVariantMap> cards;
    for (const InsightCard& c : insightCards(r)) {
        cards.append({{"title", c.title},
                      {"value", c.value},
                      {"detail", c.detail},
                      {"tone", c.tone},
                      {"toneColor", toneColor(c.tone)}});
    }
    m_insights->setRows(cards);

    const QString range = stats::rangeText(r.from, r.to);
    const QStringList labels = axisDays(r.points);
    const double wordsAverage = chartAverage(r.points, true);
    const double notesAverage = chartAverage(r.points, false);
    const QString empty = QStringLiteral("Нет данных за период.");
    // An average of 0 is passed as an invalid QVariant, which means no average for the chart,
    // while the meta text still states the number.
    m_wordsChart = ChartSeries{
        .values = numbers(r.points, true),
        .labels = labels,
        .average = wordsAverage > 0 ? QVariant(wordsAverage) : QVariant(),
        .averageColor = QColor(),
        .meta = range + QStringLiteral(" · ср. ") + formatCompact(wordsAverage) +
                QStringLiteral("/день"),
        .empty = r.points.isEmpty(),
        .emptyText = empty,
    };
    // Dots are set for up to 31 points, so a series of 30 days has them and one of 90 days does
    // not.
    m_notesChart = ChartSeries{
        .values = numbers(r.points, false),
        .labels = labels,
        .average = notesAverage > 0 ? QVariant(notesAverage) : QVariant(),
        .averageColor = QColor(),
        .meta = range + QStringLiteral(" · ср. ") + formatOneDecimal(notesAverage) +
                QStringLiteral("/день"),
        .empty = r.points.isEmpty(),
        .emptyText = empty,
        .dots = r.points.size() <= 31,
    };
    QVariantList moodValues;
    QStringList moodLabels;
    // A day without an average becomes an invalid QVariant, because 0 would be a mood value. It
    // still takes its place in both lists: values and labels stay in step, and a chart index can
    // be used on m_report.mood.points in selectPoint() and tooltip().
    for (const MoodDayPoint& p : r.mood.points) {
        moodValues.append(p.averageValue ? QVariant(*p.averageValue) : QVariant());
        moodLabels.append(axisDay(p.day));
    }
    // Here the average depends on being present, not on being above 0 as in the two charts above,
    // so an average mood of 0 is kept. Whether the chart is empty follows the number of entries,
    // not the number of points.
    m_moodChart = ChartSeries{
        .values = moodValues,
        .labels = moodLabels,
        .average = r.mood.averageValue ? QVariant(*r.mood.averageValue) : QVariant(),
        .averageColor = moodColor(r.mood.averageValue),
        .meta = r.mood.entries > 0
                    ? moodTitle(r.mood.dominantLabel) + QStringLiteral(" · ") +
                          formatPercent(r.mood.coverage) + QStringLiteral(" покрытия")
                    : range,
        .empty = r.mood.entries == 0,
        .emptyText = QStringLiteral("Настроение пока не отмечалось."),
    };

    QList<QVariantMap> spectrumRows;
    int largest = 0;
    const auto spectrum = moodSpectrum(r.mood);
    // A first pass finds the largest count, which barLength() needs next to each row's own. It
    // stays 0 when no mood was marked, so barLength() must cope with a largest value of 0.
    for (const SpectrumRow& row : spectrum) largest = std::max(largest, row.count);
    for (const SpectrumRow& row : spectrum) {
        spectrumRows.append({{"label", row.label},
                             {"title", row.title},
                             {"count", formatNumber(row.count)},
                             {"color", row.color},
                             {"share", percentText(row.share)},
                             {"bar", barLength(row.count, largest, 4)}});
    }
    m_spectrum->setRows(spectrumRows);

    // Each call finds its own largest count, so bars compare activities within one list and not
    // between the current and the planned ones. With top counts of 10 and 4, each top row is
    // measured against itself.
    const auto activityRows = [](const QList<ActivityShare>& list) {
        int most = 0;
        for (const ActivityShare& a : list) most = std::max(most, a.count);
        QList<QVariantMap> rows;
        for (const ActivityShare& a : list) {
            rows.append({{"label", a.label},
                         {"count", formatNumber(a.count)},
                         {"share", percentText(a.share)},
                         {"bar", barLength(a.count, most, 6)}});
        }
        return rows;
    };
    m_current->setRows(activityRows(r.mood.current));
    m_planned->setRows(activityRows(r.mood.planned));

    int mostWords = 0;
    for (const WeekdayStat& w : r.weekdays) mostWords = std::max(mostWords, w.wordCount);
    QList<QVariantMap> weekdayRows;
    for (const WeekdayStat& w : r.weekdays) {
        weekdayRows.append(
            {{"name", shortWeekday(w.weekday)},
             {"bar", barLength(w.wordCount, mostWords, 3)},
             {"activeText", formatNumber(w.activeDays) + QStringLiteral(" / ") +
                                formatNumber(w.dayCount) + QStringLiteral(" активных")},
             {"words", formatCompact(w.wordCount)},
             {"average", QStringLiteral("ср. ") + formatCompact(w.averageWords)}});
    }
    m_weekdays->setRows(weekdayRows);
    // Counted from the same calendarWeeks() call that rebuildSelection() uses to lay out the
    // cells, so the number of weeks and the cells agree.
    m_calendarWeekCount = static_cast<int>(calendarWeeks(r.heatmap).size());

    Q_EMIT reportChanged();
    // These two are separate steps because they also run alone: the hourly chart on a change of
    // mode, the selection on a change of day.
    rebuildHourly();
    rebuildSelection();
}

// Keeps the order of m_report.hourly, so that tooltip() can use a chart index on that list
// directly.
void StatsController::rebuildHourly() {
    const bool words = m_hourlyMode != QLatin1String("notes");
    QVariantList values;
    QStringList labels;
    for (const HourPoint& h : m_report.hourly) {
        values.append(words ? h.wordCount : h.noteCount);
        labels.append(hourLabel(h.hour));
    }
    ChartSeries next{
        .values = values,
        .labels = labels,
        .average = QVariant(),
        .averageColor = QColor(),
        .meta = dayLabel(m_report.from),
        .empty = m_report.hourly.isEmpty(),
        .emptyText = QStringLiteral("Нет данных за период."),
    };
    // Nothing is announced when the series comes out the same, for instance when the mode changes
    // while the report has no hours.
    if (next == m_hourlyChart) return;
    m_hourlyChart = next;
    Q_EMIT hourlyChartChanged();
}

void StatsController::rebuildSelection() {
    // The choice is kept as a day and looked up again each time, because its index depends on the
    // report: the last day is index 6 among 7 points but 29 among 30.
    m_selectedIndex = selectedPointIndex(m_report.points, m_chosenDay);
    const QString day = selectedDay();

    QList<QVariantMap> cells;
    for (const QList<int>& week : calendarWeeks(m_report.heatmap)) {
        for (int index : week) {
            // A negative index marks a place in the week without a heatmap entry. It still gets a
            // blank cell, since leaving it out would move the later days to wrong places in the
            // grid.
            if (index < 0) {
                cells.append({{"day", QString()},
                              {"title", QString()},
                              {"intensity", 0},
                              {"selected", false}});
                continue;
            }
            const HeatmapEntry& e = m_report.heatmap[index];
            // An intensity outside 0 to 4 is shown as 0, not cut to the nearest end: 7 gives 0.
            cells.append(
                {{"day", e.day},
                 {"title", dayLabel(e.day) + QStringLiteral(": ") +
                               countText(e.noteCount, QStringLiteral("заметка"),
                                         QStringLiteral("заметки"), QStringLiteral("заметок")) +
                               QStringLiteral(", ") +
                               countText(e.wordCount, QStringLiteral("слово"),
                                         QStringLiteral("слова"), QStringLiteral("слов"))},
                 {"intensity", e.intensity >= 0 && e.intensity <= 4 ? e.intensity : 0},
                 {"selected", e.day == day}});
        }
    }
    m_calendarCells->setRows(cells);

    QList<QVariantMap> best;
    // Places count from 1 in the order of topDays; the list is not sorted again here.
    int place = 0;
    for (const DayPoint& p : m_report.topDays) {
        best.append({{"place", ++place},
                     {"day", p.day},
                     {"label", dayLabel(p.day)},
                     {"notes", countText(p.noteCount, QStringLiteral("заметка"),
                                         QStringLiteral("заметки"), QStringLiteral("заметок"))},
                     {"words", formatNumber(p.wordCount)},
                     {"selected", p.day == day}});
    }
    m_bestDays->setRows(best);
    Q_EMIT selectionChanged();
}

// The bounds check covers both a report without points and an index that selects nothing; both
// give an empty text.
QString StatsController::selectedDay() const {
    return m_selectedIndex >= 0 && m_selectedIndex < m_report.points.size()
               ? m_report.points[m_selectedIndex].day
               : QString();
}

// Mood points form a list of their own and need not line up with the daily points, so the selected
// day is matched by its text. The result is -1 when that day has no mood point.
int StatsController::moodSelectedIndex() const {
    const QString day = selectedDay();
    for (qsizetype i = 0; i < m_report.mood.points.size(); ++i) {
        if (m_report.mood.points[i].day == day) return static_cast<int>(i);
    }
    return -1;
}

// Without a selected point the map holds only "has", "title", "meta" and "emptyText", so a reader
// must check "has" before using the other keys.
QVariantMap StatsController::dayCard() const {
    if (m_selectedIndex < 0 || m_selectedIndex >= m_report.points.size()) {
        return {{"has", false},
                {"title", QStringLiteral("День")},
                {"meta", QStringLiteral("нет данных")},
                {"emptyText", QStringLiteral("Нет данных за период.")}};
    }
    const DayPoint& p = m_report.points[m_selectedIndex];
    const int intensity = intensityOf(m_report.heatmap, p.day);
    const int moodIndex = moodSelectedIndex();
    // Stays empty both when the day has no mood point and when its point has no average; either
    // way the card shows "—".
    std::optional<double> mood;
    if (moodIndex >= 0) mood = m_report.mood.points[moodIndex].averageValue;
    return {
        {"has", true},
        {"title", QStringLiteral("Фокус дня")},
        {"meta", weekdayName(p.day)},
        {"label", dayLabel(p.day)},
        {"description", dayDescription(p, m_report)},
        {"intensity", intensity},
        {"badge", intensityBadge(intensity)},
        {"notes", formatNumber(p.noteCount)},
        {"words", formatNumber(p.wordCount)},
        {"wordsPerNote", formatOneDecimal(wordsPerNote(p))},
        {"mood", roundedMood(mood, QStringLiteral("—"))},
        {"note", differenceText(differenceFromAverage(p, m_report.averages.wordsPerActiveDay))}};
}

bool StatsController::hasMoodEntries() const {
    return m_report.mood.entries > 0;
}

QString StatsController::dominantLabel() const {
    return m_report.mood.dominantLabel.value_or(QString());
}

QString StatsController::dominantTitle() const {
    return moodTitle(m_report.mood.dominantLabel);
}

QString StatsController::moodPillText() const {
    if (!m_report.mood.averageValue) return QStringLiteral("—");
    // Rounds like roundedMood(), so the pill and the summary tile show the same number: 66.5 is 67
    // in both.
    return QString::number(static_cast<qint64>(std::floor(*m_report.mood.averageValue + 0.5)));
}

QColor StatsController::moodPillColor() const {
    return moodColor(m_report.mood.averageValue);
}

QString StatsController::moodContextMeta() const {
    if (m_report.mood.entries == 0) return QStringLiteral("нет данных");
    return countText(m_report.mood.entries, QStringLiteral("отметка"), QStringLiteral("отметки"),
                     QStringLiteral("отметок"));
}

bool StatsController::hasActivities() const {
    return !m_report.mood.current.isEmpty() || !m_report.mood.planned.isEmpty();
}

QString StatsController::calendarMeta() const {
    return countText(m_report.heatmap.size(), QStringLiteral("день"), QStringLiteral("дня"),
                     QStringLiteral("дней"));
}

void StatsController::selectDay(const QString& day) {
    // Blank calendar cells carry an empty day, so choosing one leaves the selection as it was.
    if (day.isEmpty()) return;
    m_chosenDay = day;
    rebuildSelection();
}

// The index counts in the list its chart was built from: the mood chart has its own points, and
// any other name means the daily points. The choice is passed on as a day, so both charts follow
// it. An index out of range is ignored.
void StatsController::selectPoint(const QString& chart, int index) {
    if (chart == QLatin1String("mood")) {
        if (index >= 0 && index < m_report.mood.points.size())
            selectDay(m_report.mood.points[index].day);
        return;
    }
    if (index >= 0 && index < m_report.points.size()) selectDay(m_report.points[index].day);
}

void StatsController::retry() {
    if (m_query) m_query->refetch();
    // Reads the query again at once, so that a refetch already under way turns Failed into Loading
    // without waiting for the next signal.
    onQueryChanged();
}

void StatsController::shown() {
    if (m_query) m_query->shown();
}

// An empty map means there is nothing to show, as for an index out of range. A name other than
// "hourly", "mood" and "notes" is answered from the daily words.
QVariantMap StatsController::tooltip(const QString& chart, int index) const {
    if (chart == QLatin1String("hourly")) {
        if (index < 0 || index >= m_report.hourly.size()) return {};
        const HourPoint& h = m_report.hourly[index];
        // Follows the current mode just as rebuildHourly() does, so the text matches the plotted
        // values.
        const bool words = m_hourlyMode != QLatin1String("notes");
        return {{"title", hourRange(h.hour)},
                {"name", words ? QStringLiteral("Слова") : QStringLiteral("Заметки")},
                {"value", formatNumber(words ? h.wordCount : h.noteCount)}};
    }
    if (chart == QLatin1String("mood")) {
        if (index < 0 || index >= m_report.mood.points.size()) return {};
        const MoodDayPoint& p = m_report.mood.points[index];
        // A day without an average is a gap in the mood chart and gets no tooltip.
        if (!p.averageValue) return {};
        // An average of 68.4 from 3 entries reads "Среднее из 3" and "68 / 100"; with a single
        // entry the value is not called an average.
        return {
            {"title", dayLabel(p.day)},
            {"name", p.entryCount > 1 ? QStringLiteral("Среднее из ") + formatNumber(p.entryCount)
                                      : QStringLiteral("Настроение")},
            {"value", formatNumber(std::floor(*p.averageValue + 0.5)) + QStringLiteral(" / 100")}};
    }
    if (index < 0 || index >= m_report.points.size()) return {};
    const DayPoint& p = m_report.points[index];
    const bool words = chart != QLatin1String("notes");
    return {{"title", dayLabel(p.day)},
            {"name", words ? QStringLiteral("Слова") : QStringLiteral("Заметки")},
            {"value", formatNumber(words ? p.wordCount : p.noteCount)}};
}

}  // namespace kiv::stats
