#pragma once

// The AI records in their JSON form, as the desktop client reads them.

#include "model/json/json.h"
#include "server/ai/records.h"

namespace kiv::server::ai {

/// `NoteAnalysis` as a JSON object (summary and moodInsight null when absent).
[[nodiscard]] json::Value analysisToJson(const NoteAnalysis& analysis);
/// Reads what analysisToJson wrote; members of the wrong type are left empty. Never throws.
[[nodiscard]] NoteAnalysis analysisFromJson(const json::Value& value);
/// `SimilarNoteMatch` as a JSON object; similarity rounded to four decimals.
[[nodiscard]] json::Value matchToJson(const SimilarNoteMatch& match);
/// A `MoodEntry` object (value, label, activity lists) as the engine's mood input; nullopt when
/// it is not an object with a finite number `value`. Never throws.
[[nodiscard]] std::optional<MoodInput> moodFromJson(const json::Value& value);

}  // namespace kiv::server::ai
