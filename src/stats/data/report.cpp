/*
 * Turns the JSON answer into a StatisticsReport with no failure path. Small readers reduce one
 * JSON value each to a bounded int, a finite double, an optional or a record, and parseReport()
 * applies them member by member. A missing object or array reads as an empty one, so a value that
 * is no object gives the default report. Lists keep the order of the answer.
 */
#include "stats/data/report.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace kiv::stats {

namespace {

// The checks come before the cast because casting a double outside the range of int is undefined.
// So 3.9 gives 3, -2 gives 0 and 1e12 gives the largest int.
int count(const QJsonValue& v) {
    if (!v.isDouble()) return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d <= 0) return 0;
    if (d >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(d);
}

double number(const QJsonValue& v) {
    const double d = v.isDouble() ? v.toDouble() : 0;
    return std::isfinite(d) ? d : 0;
}

// Keeps a missing value apart from 0, which number() does not: a day without a mood average must
// not read as a mood of 0.
std::optional<double> optionalNumber(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

// toObject() gives an empty object for any other type, so looking up the day before the type is
// known does no harm. The day is only required to be text; its format is not checked.
std::optional<DayPoint> dayPoint(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    if (!v.isObject() || !o.value(QStringLiteral("day")).isString()) return std::nullopt;
    return DayPoint{o.value(QStringLiteral("day")).toString(),
                    count(o.value(QStringLiteral("noteCount"))),
                    count(o.value(QStringLiteral("wordCount")))};
}

QList<DayPoint> dayPoints(const QJsonValue& v) {
    QList<DayPoint> out;
    for (const QJsonValue item : v.toArray()) {
        if (auto p = dayPoint(item)) out.append(*p);
    }
    return out;
}

QList<ActivityShare> activities(const QJsonValue& v) {
    QList<ActivityShare> out;
    for (const QJsonValue item : v.toArray()) {
        const QJsonObject o = item.toObject();
        const QString label = o.value(QStringLiteral("label")).toString().trimmed();
        // Labels are trimmed first, so one made of spaces is dropped like a missing one.
        if (label.isEmpty()) continue;
        out.append({label, count(o.value(QStringLiteral("count"))),
                    number(o.value(QStringLiteral("share")))});
    }
    return out;
}

}  // namespace

int moodLabelIndex(const QString& label) {
    return vocabulary::moodLabelIndex(label.toStdString());
}

StatisticsReport parseReport(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    StatisticsReport r;
    r.from = o.value(QStringLiteral("from")).toString();
    r.to = o.value(QStringLiteral("to")).toString();
    r.points = dayPoints(o.value(QStringLiteral("points")));
    for (const QJsonValue item : o.value(QStringLiteral("hourly")).toArray()) {
        const QJsonObject h = item.toObject();
        // The type is checked here because count() would turn a missing hour into 0, which is a
        // real hour, midnight.
        if (!h.value(QStringLiteral("hour")).isDouble()) continue;
        r.hourly.append({count(h.value(QStringLiteral("hour"))),
                         count(h.value(QStringLiteral("noteCount"))),
                         count(h.value(QStringLiteral("wordCount")))});
    }
    const QJsonObject totals = o.value(QStringLiteral("totals")).toObject();
    r.totals = {count(totals.value(QStringLiteral("noteCount"))),
                count(totals.value(QStringLiteral("wordCount"))),
                count(totals.value(QStringLiteral("activeDays"))),
                count(totals.value(QStringLiteral("quietDays")))};
    const QJsonObject averages = o.value(QStringLiteral("averages")).toObject();
    r.averages = {number(averages.value(QStringLiteral("notesPerDay"))),
                  number(averages.value(QStringLiteral("wordsPerDay"))),
                  number(averages.value(QStringLiteral("wordsPerActiveDay")))};
    r.bestDayByWords = dayPoint(o.value(QStringLiteral("bestDayByWords")));
    r.bestDayByNotes = dayPoint(o.value(QStringLiteral("bestDayByNotes")));
    r.topDays = dayPoints(o.value(QStringLiteral("topDays")));
    for (const QJsonValue item : o.value(QStringLiteral("weekdays")).toArray()) {
        const QJsonObject w = item.toObject();
        const int weekday = count(w.value(QStringLiteral("weekday")));
        // count() gives 0 for a missing or negative weekday, so the lower bound drops those as
        // well as a real 0.
        if (weekday < 1 || weekday > 7) continue;
        r.weekdays.append({weekday, count(w.value(QStringLiteral("wordCount"))),
                           count(w.value(QStringLiteral("activeDays"))),
                           count(w.value(QStringLiteral("dayCount"))),
                           number(w.value(QStringLiteral("averageWords")))});
    }
    for (const QJsonValue item : o.value(QStringLiteral("heatmap")).toArray()) {
        const QJsonObject h = item.toObject();
        if (!h.value(QStringLiteral("day")).isString()) continue;
        HeatmapEntry e{h.value(QStringLiteral("day")).toString(),
                       count(h.value(QStringLiteral("noteCount"))),
                       count(h.value(QStringLiteral("wordCount"))),
                       count(h.value(QStringLiteral("intensity"))), std::nullopt};
        const int weekday = count(h.value(QStringLiteral("weekday")));
        // An entry with an unusable weekday stays in the heatmap without one, whereas the weekday
        // list above drops it: here the day identifies the entry.
        if (weekday >= 1 && weekday <= 7) e.weekday = weekday;
        r.heatmap.append(e);
    }
    const QJsonObject mood = o.value(QStringLiteral("mood")).toObject();
    r.mood.entries = count(mood.value(QStringLiteral("entries")));
    r.mood.averageValue = optionalNumber(mood.value(QStringLiteral("averageValue")));
    r.mood.coverage = number(mood.value(QStringLiteral("coverage")));
    const QString dominant = mood.value(QStringLiteral("dominantLabel")).toString();
    // Stored only when the scale has the label, so moodTitle() and the view never get a label from
    // outside it.
    if (moodLabelIndex(dominant) >= 0) r.mood.dominantLabel = dominant;
    const QJsonObject distribution = mood.value(QStringLiteral("distribution")).toObject();
    // Slot i belongs to kMoodLabels[i], and a label missing from the answer counts 0. The array
    // has five slots, so the scale must not grow past five without it.
    for (std::size_t i = 0; i < kMoodLabels.size(); ++i) {
        r.mood.distribution[i] = count(distribution.value(moodLabelAt(i)));
    }
    for (const QJsonValue item : mood.value(QStringLiteral("points")).toArray()) {
        const QJsonObject p = item.toObject();
        if (!p.value(QStringLiteral("day")).isString()) continue;
        r.mood.points.append({p.value(QStringLiteral("day")).toString(),
                              optionalNumber(p.value(QStringLiteral("averageValue"))),
                              count(p.value(QStringLiteral("entryCount")))});
    }
    const QJsonObject top = mood.value(QStringLiteral("topActivities")).toObject();
    r.mood.current = activities(top.value(QStringLiteral("current")));
    r.mood.planned = activities(top.value(QStringLiteral("planned")));
    return r;
}

}  // namespace kiv::stats
