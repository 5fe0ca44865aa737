#include "server/stats/statistics_service.h"

#include "server/stats/calendar.h"

#include "model/json/json.h"
#include "model/text/utf.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kiv::server::stats {

namespace {

std::vector<std::string> labels(const json::Value* list)
{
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
                                             std::int64_t fallbackMs)
{
    json::Value mood;
    try {
        mood = json::parse(moodJson);
    } catch (const json::ParseError&) {
        return std::nullopt;
    }
    const json::Value* value = mood.get(u"value");
    if (value == nullptr || !value->isNumber() || !std::isfinite(value->asNumber())) return std::nullopt;
    MoodRecord record;
    record.noteId = noteId;
    record.value = static_cast<int>(std::clamp(std::floor(value->asNumber() + 0.5), 0.0, 100.0));
    const json::Value* label = mood.get(u"label");
    record.label = label != nullptr && label->isString() ? kiv::toUtf8(label->asString()) : "";
    if (std::find_if(kMoodLabels.begin(), kMoodLabels.end(), [&](const char* l) { return record.label == l; }) ==
        kMoodLabels.end())
        record.label = moodLabelOf(record.value);
    record.recordedAtMs = fallbackMs;
    if (const json::Value* at = mood.get(u"recordedAt"); at != nullptr && at->isString())
        record.recordedAtMs = parseIsoTimeMs(kiv::toUtf8(at->asString())).value_or(fallbackMs);
    record.currentActivities = labels(mood.get(u"currentActivities"));
    record.plannedActivities = labels(mood.get(u"plannedActivities"));
    return record;
}

StatisticsReport statisticsFor(Database& db, const std::string& userId, DayRange range)
{
    const std::int64_t beginMs = range.from * kMsPerDay;
    const std::int64_t endMs = (range.to + 1) * kMsPerDay;
    std::vector<SaveRecord> saves;
    std::vector<MoodRecord> moods;
    db.read([&](Database& d) {
        Statement& st = d.prepare(
            "SELECT note_id, saved_at_ms, word_delta FROM note_saves "
            "WHERE user_id = ? AND event = 'save' AND saved_at_ms >= ? AND saved_at_ms < ?");
        st.bind(1, std::string_view(userId)).bind(2, beginMs).bind(3, endMs);
        while (st.step())
            saves.push_back({st.text(0), st.integer(1), static_cast<int>(std::clamp<std::int64_t>(st.integer(2), INT32_MIN, INT32_MAX))});
        Statement& notes = d.prepare("SELECT id, mood_json, updated_at_ms FROM notes WHERE user_id = ? AND mood_json IS NOT NULL");
        notes.bind(1, std::string_view(userId));
        while (notes.step())
            if (auto record = moodRecordFromJson(notes.text(0), notes.text(1), notes.integer(2)))
                moods.push_back(std::move(*record));
    });
    return buildReport(range, saves, moods);
}

}  // namespace kiv::server::stats
