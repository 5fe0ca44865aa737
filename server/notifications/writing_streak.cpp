/*
 * Turns a user's save days into a streak length and, at certain lengths, into a notification
 * draft. streakMilestone needs the same `nowMs` the streak was counted with, because it works out
 * the run's first day backwards from that instant.
 */
#include "server/notifications/writing_streak.h"

#include <array>

namespace kiv::server {

namespace {
constexpr std::int64_t kDayMs = 86400000;
constexpr std::array<int, 8> kMilestones = {3, 7, 14, 30, 50, 100, 200, 365};

std::int64_t dayOf(std::int64_t ms) {
    // Shifts negative times so the division rounds down: -1 ms gives -86400000 / 86400000 = -1,
    // not day 0.
    return ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs;
}
}  // namespace

int currentStreakDays(NoteStore& notes, const std::string& userId, std::int64_t nowMs) {
    const std::int64_t today = dayOf(nowMs);
    int streak = 0;
    std::int64_t expected = today;
    // 400 days back covers the longest milestone, 365. The days must come newest first without
    // repeats, since the first mismatch ends the count.
    for (std::int64_t day : notes.saveDays(userId, (today - 400) * kDayMs, (today + 1) * kDayMs)) {
        if (day != expected) break;
        ++streak;
        --expected;
    }
    return streak;
}

std::string russianDays(int n) {
    const int mod10 = n % 10;
    const int mod100 = n % 100;
    // 21 takes "день", but 11 falls through to "дней".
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
    // With today as day 100, a streak of 3 began on day 98 and gives "streak:98:3"; four days
    // later the same run gives "streak:98:7".
    draft.dedupeKey = "streak:" + std::to_string(firstDay) + ":" + std::to_string(days);
    return draft;
}

}  // namespace kiv::server
