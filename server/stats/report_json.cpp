/*
 * Maps a finished report to a JSON tree, field by field, without computing or reordering anything.
 * Small helpers build the shapes that occur more than once, and reportToJson assembles lists in
 * local arrays and moves them into the parent object. Missing values follow two rules: an absent
 * hourly list leaves its key out, while an absent best day, mood average or dominant label is
 * written as null. Readers of the JSON depend on the key names here, so renaming a struct field
 * must not change them.
 */
#include "server/stats/report_json.h"

#include "model/text/utf.h"

namespace kiv::server::stats {

namespace {

// The report holds its strings as UTF-8, while the JSON layer is built here with u"" text, so
// string values and label keys must pass through fromUtf8.
json::Value text(const std::string& s) {
    return json::Value(kiv::fromUtf8(s));
}

// Shared by the points, the best days and the top days, so a key added here shows up in all of
// them.
json::Value dayPoint(const DayPoint& p) {
    return json::Value(json::Object{{u"day", text(p.day)},
                                    {u"noteCount", json::Value(p.noteCount)},
                                    {u"wordCount", json::Value(p.wordCount)}});
}

// Null tells the reader that no day qualified, without the key disappearing.
json::Value optionalDay(const std::optional<DayPoint>& p) {
    return p ? dayPoint(*p) : json::Value(nullptr);
}

// Keeps the order of the list, which buildReport has already ranked and cut; an empty list becomes
// an empty array. `share` is a percentage such as 42.86, not a fraction of 1.
json::Value activities(const std::vector<ActivityShare>& list) {
    json::Array out;
    for (const ActivityShare& a : list)
        out.push_back(json::Value(json::Object{{u"label", text(a.label)},
                                               {u"count", json::Value(a.count)},
                                               {u"share", json::Value(a.share)}}));
    return json::Value(std::move(out));
}

}  // namespace

json::Value reportToJson(const StatisticsReport& r) {
    json::Object o;
    o.set(u"from", text(r.from));
    o.set(u"to", text(r.to));
    json::Array points;
    for (const DayPoint& p : r.points) points.push_back(dayPoint(p));
    o.set(u"points", json::Value(std::move(points)));
    // The key's presence is itself the sign of a one-day period. In a report from buildReport the
    // array then has 24 items, including hours with zero counts.
    if (r.hourly) {
        json::Array hourly;
        for (const HourPoint& h : *r.hourly)
            hourly.push_back(json::Value(json::Object{{u"hour", json::Value(h.hour)},
                                                      {u"noteCount", json::Value(h.noteCount)},
                                                      {u"wordCount", json::Value(h.wordCount)}}));
        o.set(u"hourly", json::Value(std::move(hourly)));
    }
    o.set(u"totals", json::Value(json::Object{{u"noteCount", json::Value(r.totals.noteCount)},
                                              {u"wordCount", json::Value(r.totals.wordCount)},
                                              {u"activeDays", json::Value(r.totals.activeDays)},
                                              {u"quietDays", json::Value(r.totals.quietDays)}}));
    o.set(u"averages", json::Value(json::Object{
                           {u"notesPerDay", json::Value(r.averages.notesPerDay)},
                           {u"wordsPerDay", json::Value(r.averages.wordsPerDay)},
                           {u"wordsPerActiveDay", json::Value(r.averages.wordsPerActiveDay)}}));
    // The two can differ in being null: if notes were saved but none gained words, the best day by
    // words is null while the one by notes is set.
    o.set(u"bestDayByWords", optionalDay(r.bestDayByWords));
    o.set(u"bestDayByNotes", optionalDay(r.bestDayByNotes));
    json::Array top;
    for (const DayPoint& p : r.topDays) top.push_back(dayPoint(p));
    o.set(u"topDays", json::Value(std::move(top)));
    json::Array weekdays;
    // Weekdays that do not occur in a short period are still written, with a dayCount of 0, so the
    // reader can tell them from quiet ones.
    for (const WeekdayStat& w : r.weekdays)
        weekdays.push_back(
            json::Value(json::Object{{u"weekday", json::Value(w.weekday)},
                                     {u"wordCount", json::Value(w.wordCount)},
                                     {u"activeDays", json::Value(w.activeDays)},
                                     {u"dayCount", json::Value(w.dayCount)},
                                     {u"averageWords", json::Value(w.averageWords)}}));
    o.set(u"weekdays", json::Value(std::move(weekdays)));
    json::Array heatmap;
    // The cells repeat the counts of `points` and add intensity and weekday, so the heatmap can be
    // drawn from this array alone.
    for (const HeatmapCell& c : r.heatmap)
        heatmap.push_back(json::Value(json::Object{{u"day", text(c.day)},
                                                   {u"noteCount", json::Value(c.noteCount)},
                                                   {u"wordCount", json::Value(c.wordCount)},
                                                   {u"intensity", json::Value(c.intensity)},
                                                   {u"weekday", json::Value(c.weekday)}}));
    o.set(u"heatmap", json::Value(std::move(heatmap)));

    const MoodSummary& m = r.mood;
    json::Object mood;
    mood.set(u"entries", json::Value(m.entries));
    // Null when the period has no mood entries; writing 0 would look like the lowest possible
    // mood.
    mood.set(u"averageValue", m.averageValue ? json::Value(*m.averageValue) : json::Value(nullptr));
    mood.set(u"coverage", json::Value(m.coverage));
    mood.set(u"dominantLabel", m.dominantLabel ? text(*m.dominantLabel) : json::Value(nullptr));
    json::Object distribution;
    // Labels become the keys, and the counts are matched to them by position, so `distribution`
    // must be in the order of kMoodLabels. A label nobody chose is written with 0.
    for (std::size_t i = 0; i < kMoodLabels.size(); ++i)
        distribution.set(kiv::fromUtf8(kMoodLabels[i]), json::Value(m.distribution[i]));
    mood.set(u"distribution", json::Value(std::move(distribution)));
    json::Array moodPoints;
    for (const MoodDayPoint& p : m.points)
        moodPoints.push_back(json::Value(json::Object{
            {u"day", text(p.day)},
            {u"averageValue", p.averageValue ? json::Value(*p.averageValue) : json::Value(nullptr)},
            {u"entryCount", json::Value(p.entryCount)}}));
    mood.set(u"points", json::Value(std::move(moodPoints)));
    // The struct's two separate lists are nested under one key here, so the JSON layout differs
    // from MoodSummary.
    mood.set(u"topActivities", json::Value(json::Object{{u"current", activities(m.topCurrent)},
                                                        {u"planned", activities(m.topPlanned)}}));
    o.set(u"mood", json::Value(std::move(mood)));
    return json::Value(std::move(o));
}

}  // namespace kiv::server::stats
