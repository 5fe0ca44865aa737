/*
 * Turns a user's stored saves and moods into the plain records that buildReport works on.
 * statisticsFor asks the store once for the period's activity, copies the saves, sends each mood
 * text through moodRecordFromJson and drops those that come back empty. A mood that does not parse
 * or has no finite value therefore costs only its own entry, not the report.
 */
#include "server/stats/statistics_service.h"

#include "server/stats/calendar.h"

#include "model/json/json.h"
#include "model/text/utf.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kiv::server::stats {

namespace {

// Entries without a string label, or with a blank one, are skipped, so the result can be shorter
// than the list; order and duplicates are kept. A label " walk\n" comes out as "walk".
std::vector<std::string> labels(const json::Value* list) {
    std::vector<std::string> out;
    if (list == nullptr || !list->isArray()) return out;
    for (const json::Value& item : list->asArray()) {
        const json::Value* label = item.get(u"label");
        if (label == nullptr || !label->isString()) continue;
        std::string text = kiv::toUtf8(label->asString());
        const auto first = text.find_first_not_of(" \t\n\r");
        if (first == std::string::npos) continue;
        text = text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace

std::optional<MoodRecord> moodRecordFromJson(const std::string& noteId, const std::string& moodJson,
                                             std::int64_t fallbackMs) {
    json::Value mood;
    try {
        mood = json::parse(moodJson);
    } catch (const json::ParseError&) {
        return std::nullopt;
    }
    const json::Value* value = mood.get(u"value");
    // The finite check has to come before the cast below: std::clamp lets NaN through, and
    // converting NaN to int is undefined.
    if (value == nullptr || !value->isNumber() || !std::isfinite(value->asNumber()))
        return std::nullopt;
    MoodRecord record;
    record.noteId = noteId;
    // Halves round up, so 72.5 gives 73. Clamping while still a double keeps a huge number such as
    // 1e300 inside int range; it becomes 100.
    record.value = static_cast<int>(std::clamp(std::floor(value->asNumber() + 0.5), 0.0, 100.0));
    const json::Value* label = mood.get(u"label");
    record.label = label != nullptr && label->isString() ? kiv::toUtf8(label->asString()) : "";
    if (vocabulary::moodLabelIndex(record.label) < 0) record.label = moodLabelOf(record.value);
    record.recordedAtMs = fallbackMs;
    if (const json::Value* at = mood.get(u"recordedAt"); at != nullptr && at->isString())
        record.recordedAtMs = parseIsoTimeMs(kiv::toUtf8(at->asString())).value_or(fallbackMs);
    record.currentActivities = labels(mood.get(u"currentActivities"));
    record.plannedActivities = labels(mood.get(u"plannedActivities"));
    return record;
}

StatisticsReport statisticsFor(NoteStore& notes, const std::string& userId, DayRange range) {
    // The day after `range.to` closes the span, so the last day is covered whole: from = to = 10
    // asks for 10 to 11 times kMsPerDay.
    const NoteActivity activity =
        notes.activity(userId, range.from * kMsPerDay, (range.to + 1) * kMsPerDay);
    std::vector<SaveRecord> saves;
    saves.reserve(activity.saves.size());
    // The stored delta has 64 bits and the record an int, so an extreme value is held at the int
    // limit instead of wrapping to the other sign.
    for (const NoteSave& save : activity.saves)
        saves.push_back(
            {save.noteId, save.savedAtMs,
             static_cast<int>(std::clamp<std::int64_t>(save.wordDelta, INT32_MIN, INT32_MAX))});
    std::vector<MoodRecord> moods;
    for (const NoteMood& mood : activity.moods)
        if (auto record = moodRecordFromJson(mood.noteId, mood.moodJson, mood.updatedAtMs))
            moods.push_back(std::move(*record));
    return buildReport(range, saves, moods);
}

}  // namespace kiv::server::stats
