/*
 * Turns one statistics report into the texts, tones, colours and indices that the view shows.
 * insightCards joins most helpers: peakDay picks the day, moodTone the accent, and the formatters
 * supply the wording. Moods reach a colour by two routes, a value through
 * vocabulary::moodBandIndexOf or a label through moodLabelIndex, and both index one five-entry
 * table that runs from the lowest band up. selectedPointIndex and calendarWeeks return positions
 * instead of copies, so their results fit only the list they were computed from. Nothing but
 * constant tables is shared, and the functions can be called in any order.
 */
#include "stats/data/derive.h"

#include "stats/data/formats.h"

#include "service/http/api_error.h"

#include <algorithm>
#include <cmath>

namespace kiv::stats {

namespace {

// Adding 0.5 before floor sends halves upwards: 71.5 becomes "72/100" and 71.4 becomes "71/100".
QString roundedMood(std::optional<double> value, const QString& none) {
    if (!value) return none;
    return QString::number(static_cast<qint64>(std::floor(*value + 0.5))) + QStringLiteral("/100");
}

// The neutral surface colour of the theme (sand).
const QColor kNeutral(0xc9, 0xb9, 0x9a);

}  // namespace

std::optional<DayPoint> peakDay(const StatisticsReport& report) {
    return report.bestDayByWords ? report.bestDayByWords : report.bestDayByNotes;
}

// A label is first turned into a number so that both inputs pass through the same band lookup. An
// average of 45 gives "amber" whatever the label says; without an average, the fourth label stands
// for 72 and gives "teal".
Tone moodTone(std::optional<double> averageValue, const std::optional<QString>& dominantLabel) {
    static const std::array<double, 5> representative = {8, 30, 50, 72, 92};
    std::optional<double> value = averageValue;
    if (!value && dominantLabel) {
        const int index = moodLabelIndex(*dominantLabel);
        // An unknown label has a negative index and leaves `value` empty, which ends in "neutral"
        // below.
        if (index >= 0) value = representative[static_cast<std::size_t>(index)];
    }
    if (!value) return QStringLiteral("neutral");
    // The two low bands share one tone.
    static const std::array<const char*, 5> tones = {"rose", "rose", "amber", "teal", "blue"};
    return QLatin1String(tones[vocabulary::moodBandIndexOf(*value)]);
}

QList<InsightCard> insightCards(const StatisticsReport& r) {
    QList<InsightCard> cards;
    // An empty report counts as one day, which keeps the division below defined. The double type
    // also keeps the fraction: 15 active days of 30 give a share of 50 and the tone "amber".
    const double n = r.points.isEmpty() ? 1 : static_cast<double>(r.points.size());
    const double share = r.totals.activeDays / n * 100;
    cards.append({QStringLiteral("Активность"), formatPercent(share),
                  formatNumber(r.totals.activeDays) + QStringLiteral(" активных, ") +
                      formatNumber(r.totals.quietDays) + QStringLiteral(" тихих."),
                  share >= 60   ? QStringLiteral("teal")
                  : share >= 30 ? QStringLiteral("amber")
                                : QStringLiteral("neutral")});
    cards.append({QStringLiteral("Активный день"),
                  formatCompact(r.averages.wordsPerActiveDay) + QStringLiteral(" слов"),
                  formatOneDecimal(r.averages.notesPerDay) +
                      QStringLiteral(" заметки в среднем по календарю."),
                  QStringLiteral("blue")});
    const auto peak = peakDay(r);
    // One point supplies both counts, even when it was chosen by notes alone. With 120 words and 3
    // notes the detail reads "120 слов, 3 заметки."
    cards.append({QStringLiteral("Пик"), peak ? dayLabel(peak->day) : QStringLiteral("нет"),
                  peak ? countText(peak->wordCount, QStringLiteral("слово"),
                                   QStringLiteral("слова"), QStringLiteral("слов")) +
                             QStringLiteral(", ") +
                             countText(peak->noteCount, QStringLiteral("заметка"),
                                       QStringLiteral("заметки"), QStringLiteral("заметок")) +
                             QLatin1Char('.')
                       : QStringLiteral("Появится после первой активности."),
                  QStringLiteral("rose")});
    // The headline depends on the average and the detail on the number of entries, so each falls
    // back to its placeholder independently.
    cards.append(
        {QStringLiteral("Настроение"), roundedMood(r.mood.averageValue, QStringLiteral("нет")),
         r.mood.entries > 0 ? moodTitle(r.mood.dominantLabel) + QStringLiteral(" чаще всего, ") +
                                  formatPercent(r.mood.coverage) + QStringLiteral(" покрытия.")
                            : QStringLiteral("Появится после первой отметки настроения."),
         moodTone(r.mood.averageValue, r.mood.dominantLabel)});
    return cards;
}

QString periodPulse(const QList<DayPoint>& points) {
    const qsizetype n = points.size();
    if (n < 2) return QStringLiteral("мало данных");
    double a = 0;
    double b = 0;
    // Integer division sets the border: 7 points put indices 0 to 2 into `a` and 3 to 6 into `b`.
    for (qsizetype i = 0; i < n; ++i) (i < n / 2 ? a : b) += points[i].wordCount;
    // Both zero cases must come before the percentage, which divides by `a`. The case of two empty
    // halves goes first, or a period without words would be reported as one where the pace
    // appeared.
    if (a == 0 && b == 0) return QStringLiteral("темп ровный");
    if (a == 0) return QStringLiteral("темп появился");
    // The change is relative to the first half: 100 words then 110 give 10 and a rising pace,
    // while 100 then 105 give 5 and an even one. Exactly 8 or -8 is still even.
    const double change = (b - a) / a * 100;
    if (change > 8) return QStringLiteral("темп растёт");
    if (change < -8) return QStringLiteral("темп ниже");
    return QStringLiteral("темп ровный");
}

int selectedPointIndex(const QList<DayPoint>& points, const QString& selectedDay) {
    // An explicit selection wins even on a quiet day. A day absent from the points is treated like
    // no selection and falls through to the search below.
    if (!selectedDay.isEmpty()) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (points[i].day == selectedDay) return static_cast<int>(i);
        }
    }
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        if (points[i].active()) return static_cast<int>(i);
    }
    return static_cast<int>(points.size()) - 1;
}

// The first matching sentence wins, so a day that leads in both words and notes is described by
// its words.
QString dayDescription(const DayPoint& point, const StatisticsReport& r) {
    if (!point.active()) return QStringLiteral("Тихий день в выбранном периоде.");
    if (r.bestDayByWords && r.bestDayByWords->day == point.day)
        return QStringLiteral("Самый плотный день периода по словам.");
    if (r.bestDayByNotes && r.bestDayByNotes->day == point.day)
        return QStringLiteral("День с максимумом заметок за период.");
    const double average = r.averages.wordsPerActiveDay;
    // The check for a positive average matters for an active day without words, which would
    // otherwise pass as 0 >= 0. With an average of 100, a day of 125 words qualifies and one of
    // 115 does not.
    if (average > 0 && point.wordCount >= 1.2 * average)
        return QStringLiteral("Выше среднего активного дня по объёму.");
    return QStringLiteral("Ровная активность без резкого пика.");
}

double wordsPerNote(const DayPoint& point) {
    return point.noteCount > 0 ? static_cast<double>(point.wordCount) / point.noteCount : 0;
}

std::optional<double> differenceFromAverage(const DayPoint& point, double wordsPerActiveDay) {
    // The negated comparison also turns away NaN, which `<= 0` would let through. With an average
    // of 100, a day of 150 words yields 50 and a day without words yields -100.
    if (!(wordsPerActiveDay > 0)) return std::nullopt;
    return (point.wordCount - wordsPerActiveDay) / wordsPerActiveDay * 100;
}

QString differenceText(std::optional<double> difference) {
    if (!difference) return QStringLiteral("Средний активный день появится после первых слов.");
    return formatSignedPercent(*difference) + QStringLiteral(" к среднему активному дню.");
}

int intensityOf(const QList<HeatmapEntry>& heatmap, const QString& day) {
    // Linear search; if a day occurs twice, its first entry decides.
    for (const HeatmapEntry& e : heatmap) {
        if (e.day == day) return e.intensity;
    }
    return 0;
}

QString intensityBadge(int intensity) {
    return intensity > 0 ? QStringLiteral("x%1").arg(intensity) : QStringLiteral("тихо");
}

HourFigures hourFigures(const QList<HourPoint>& hourly) {
    HourFigures f;
    for (const HourPoint& h : hourly) {
        if (!h.active()) continue;
        ++f.activeHours;
        // The empty-peak test must stay first, since the later operands dereference `f.peak`. The
        // tie-breaks make the result independent of input order: with 40 words and 2 notes at both
        // 15 and 9 o'clock, 9 wins.
        const bool better = !f.peak || h.wordCount > f.peak->wordCount ||
                            (h.wordCount == f.peak->wordCount &&
                             (h.noteCount > f.peak->noteCount ||
                              (h.noteCount == f.peak->noteCount && h.hour < f.peak->hour)));
        if (better) f.peak = h;
    }
    return f;
}

double chartAverage(const QList<DayPoint>& points, bool words) {
    if (points.isEmpty()) return 0;
    double sum = 0;
    for (const DayPoint& p : points) sum += words ? p.wordCount : p.noteCount;
    // Scaling by 100 around the rounding keeps two decimals: 10 words over 3 points give 3.33.
    return std::round(sum / static_cast<double>(points.size()) * 100) / 100;
}

QList<QList<int>> calendarWeeks(const QList<HeatmapEntry>& heatmap) {
    QList<QList<int>> weeks;
    if (heatmap.isEmpty()) return weeks;
    // Only the first entry's weekday is read, so the columns match weekdays only if the entries
    // are consecutive days. A first weekday of 3 puts two empty cells in front; 10 entries then
    // make 12 cells, padded to 14, or two weeks.
    QList<int> cells(std::max(0, heatmap.first().weekday.value_or(1) - 1), -1);
    for (qsizetype i = 0; i < heatmap.size(); ++i) cells.append(static_cast<int>(i));
    while (cells.size() % 7 != 0) cells.append(-1);
    for (qsizetype i = 0; i < cells.size(); i += 7) weeks.append(cells.mid(i, 7));
    return weeks;
}

// `distribution` is read by label position, so it must follow the order of kMoodLabels. Labels
// with a count of 0 keep their row; 3 of 12 entries make a share of 25, and without entries the
// shares are 0.
QList<SpectrumRow> moodSpectrum(const MoodSummary& mood) {
    QList<SpectrumRow> rows;
    for (std::size_t i = 0; i < kMoodLabels.size(); ++i) {
        const QString label = moodLabelAt(i);
        const int count = mood.distribution[i];
        rows.append({label, moodTitle(label), count, moodLabelColor(label),
                     mood.entries > 0 ? static_cast<double>(count) / mood.entries * 100 : 0});
    }
    return rows;
}

// The floor of 1 under `largest` avoids dividing by zero when all values are 0. With a largest
// value of 120 and a minimum of 4, 30 gives 25 and 1 gives 4. There is no upper limit: a value
// above `largest` exceeds 100.
double barLength(double value, double largest, double minimum) {
    return std::max(minimum, value / std::max(largest, 1.0) * 100);
}

// By band of the mood scale.
static const std::array<QColor, 5>& moodBandColors() {
    static const std::array<QColor, 5> colors = {QColor(0xb6, 0x5a, 0x6b), QColor(0xc9, 0x82, 0x45),
                                                 QColor(0x32, 0x5b, 0x6f), QColor(0x2f, 0x8f, 0x83),
                                                 QColor(0x6f, 0x58, 0xb9)};
    return colors;
}

QColor moodColor(std::optional<double> value) {
    if (!value) return kNeutral;
    return moodBandColors()[vocabulary::moodBandIndexOf(*value)];
}

// Tones are not the mood scale: "rose" and "teal" share colours with it, but a mood of 90 has the
// tone "blue", drawn here in another colour than moodColor returns for it.
QColor toneColor(const Tone& tone) {
    if (tone == QLatin1String("blue")) return QColor(0x8b, 0x73, 0x55);
    if (tone == QLatin1String("teal")) return QColor(0x2f, 0x8f, 0x83);
    if (tone == QLatin1String("rose")) return QColor(0xb6, 0x5a, 0x6b);
    if (tone == QLatin1String("amber")) return QColor(0xd6, 0xa9, 0x4f);
    return kNeutral;
}

QColor moodLabelColor(const QString& label) {
    const int index = moodLabelIndex(label);
    // The label's index serves directly as the band, so labels and colours must keep the same
    // order.
    return index < 0 ? kNeutral : moodBandColors()[static_cast<std::size_t>(index)];
}

QString failureText(int statusCode, const QString& message) {
    if (statusCode == 401) return QStringLiteral("Нужно войти заново.");
    return message.isEmpty() ? QStringLiteral("Не удалось загрузить статистику.") : message;
}

QString failureText(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so an absent error gets the default
    // text here.
    if (!error) return failureText(0, QString());
    try {
        // Rethrowing is how the stored exception's type is found. Only StatsClientError passes on
        // a status, so no other exception leads to the sign-in text.
        std::rethrow_exception(error);
    } catch (const service::StatsClientError& e) {
        return failureText(e.statusCode(), e.message());
    } catch (...) {
        // The empty fallback lets the overload above choose its default sentence.
        return failureText(0, service::errorMessageOr(error, QString()));
    }
}

// A single day without hourly data does not count and keeps the ordinary layout.
bool isOneDayLayout(const StatisticsReport& report) {
    return report.from == report.to && !report.hourly.isEmpty();
}

QString rangeText(const QString& from, const QString& to) {
    if (from == to) return dayLabel(from);
    return dayLabel(from) + QStringLiteral(" - ") + dayLabel(to);
}

}  // namespace kiv::stats
