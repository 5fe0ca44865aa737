#pragma once

// The notes' wire forms: `NoteRecord` and `NotesPage`.

#include <string>

#include "model/json/json.h"
#include "server/notes/notes_service.h"

namespace kiv::server {

/// {id, title, content, version, updatedAt}.
[[nodiscard]] json::Value noteRecordToJson(const NoteRecord& record);
/// noteRecordToJson as text, written straight from the stored UTF-8 (the hot read path).
[[nodiscard]] std::string noteRecordText(const NoteRecord& record);
/// {notes: [{id, title, updatedAt, version, entities?, mood?, preview?}], hasMore, nextCursor}.
[[nodiscard]] json::Value notesPageToJson(const NotesPage& page);

}  // namespace kiv::server
