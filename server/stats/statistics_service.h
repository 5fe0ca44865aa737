#pragma once

// Reads what the report needs through the notes' store: the user's note saves in the period
// (kept after a note is deleted) and the moods of the user's notes.

#include "server/notes/note_store.h"
#include "server/stats/report.h"

#include <string>

namespace kiv::server::stats {

/// The user's report for `range`. A mood without a readable `recordedAt` counts at the note's
/// last write. Throws DatabaseError. O(saves in range + notes with a mood).
[[nodiscard]] StatisticsReport statisticsFor(NoteStore& notes, const std::string& userId,
                                             DayRange range);

/// A stored `MoodEntry` JSON text as a record: the value rounded and clamped to 0..100, an
/// unknown label replaced by the value's, activity labels trimmed. nullopt when unusable.
[[nodiscard]] std::optional<MoodRecord> moodRecordFromJson(const std::string& noteId,
                                                           const std::string& moodJson,
                                                           std::int64_t fallbackMs);

}  // namespace kiv::server::stats
