#include "server/notifications/writing_streak.h"

#include <array>

namespace kiv::server {

namespace {
constexpr std::int64_t kDayMs = 86400000;
constexpr std::array<int, 8> kMilestones = {3, 7, 14, 30, 50, 100, 200, 365};

std::int64_t dayOf(std::int64_t ms) { return ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs; }
}  // namespace

int currentStreakDays(Database& db, const std::string& userId, std::int64_t nowMs) {
    return db.read([&](Database& d) {
        const std::int64_t today = dayOf(nowMs);
        Statement& st = d.prepare(
            "SELECT DISTINCT saved_at_ms / 86400000 AS day FROM note_saves "
            "WHERE user_id = ? AND event = 'save' AND saved_at_ms >= ? AND saved_at_ms < ? ORDER BY day DESC");
        st.bind(1, std::string_view(userId)).bind(2, (today - 400) * kDayMs).bind(3, (today + 1) * kDayMs);
        int streak = 0;
        std::int64_t expected = today;
        while (st.step()) {
            if (st.integer(0) != expected) break;
            ++streak;
            --expected;
        }
        return streak;
    });
}

std::string russianDays(int n) {
    const int mod10 = n % 10;
    const int mod100 = n % 100;
    if (mod10 == 1 && mod100 != 11) return "день";
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return "дня";
    return "дней";
}

std::optional<NotificationDraft> streakMilestone(int days, std::int64_t nowMs) {
    bool milestone = false;
    for (int m : kMilestones) milestone = milestone || m == days;
    if (!milestone) return std::nullopt;
    const std::int64_t firstDay = dayOf(nowMs) - days + 1;
    NotificationDraft draft;
    draft.kind = "writing_streak";
    const std::string count = std::to_string(days) + " " + russianDays(days);
    draft.title = "Серия записей: " + count + " подряд";
    draft.body = "Вы пишете " + count + " подряд. Так держать!";
    json::Object data;
    data.set(u"days", json::Value(days));
    draft.data = json::Value(std::move(data));
    draft.dedupeKey = "streak:" + std::to_string(firstDay) + ":" + std::to_string(days);
    return draft;
}

}  // namespace kiv::server
