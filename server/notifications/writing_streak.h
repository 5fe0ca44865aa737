#pragma once

// The writing-streak milestone: after a save, when the user has written on N consecutive UTC days
// up to today and N is a milestone, one notification is created for that run of days.

#include <cstdint>
#include <optional>
#include <string>

#include "server/notes/note_store.h"
#include "server/notifications/notification_service.h"

namespace kiv::server {

/// Consecutive UTC days with at least one save, ending at the day of `nowMs` (0 when none today).
[[nodiscard]] int currentStreakDays(NoteStore& notes, const std::string& userId,
                                    std::int64_t nowMs);

/// The notification for a streak of `days`, when `days` is a milestone (3, 7, 14, 30, 50, 100,
/// 200, 365 days); its dedupe key names the run's first day, so each run announces each milestone
/// once.
[[nodiscard]] std::optional<NotificationDraft> streakMilestone(int days, std::int64_t nowMs);

/// Russian plural of "день" for `n`: "день", "дня" or "дней".
[[nodiscard]] std::string russianDays(int n);

}  // namespace kiv::server
