/*
 * Builds the JSON that the note routes send from the rows the store returns. A single note has two
 * builders, one making a json::Value tree and one writing text directly, and both must give the
 * same keys and the same isoTime form of the write time. The page builder leaves out the optional
 * fields a note lacks, while the cursor key is present on every page.
 */
#include "server/notes/note_json.h"

#include "server/http/json_io.h"

namespace kiv::server {

json::Value noteRecordToJson(const NoteRecord& record) {
    json::Object o;
    o.set(u"id", json::Value(utf16(record.id)));
    o.set(u"title", json::Value(utf16(record.title)));
    o.set(u"content", json::Value(utf16(record.content)));
    o.set(u"version", json::Value(record.version));
    o.set(u"updatedAt", json::Value(utf16(isoTime(record.updatedAtMs))));
    return json::Value(std::move(o));
}

// Title, content and id go through appendJsonString because they are free text; the version and
// the time are appended as they are, since digits and isoTime's output are put between fixed
// quotes here.
std::string noteRecordText(const NoteRecord& record) {
    std::string out = "{\"id\":";
    appendJsonString(out, record.id);
    out += ",\"title\":";
    appendJsonString(out, record.title);
    out += ",\"content\":";
    appendJsonString(out, record.content);
    out += ",\"version\":" + std::to_string(record.version) + R"(,"updatedAt":")" +
           isoTime(record.updatedAtMs) + "\"}";
    return out;
}

json::Value notesPageToJson(const NotesPage& page) {
    json::Array notes;
    for (const NoteSummary& note : page.notes) {
        json::Object summary;
        summary.set(u"id", json::Value(utf16(note.id)));
        summary.set(u"title", json::Value(utf16(note.title)));
        summary.set(u"updatedAt", json::Value(utf16(isoTime(note.updatedAtMs))));
        summary.set(u"version", json::Value(note.version));
        // Both columns hold JSON text, parsed so that they nest as values instead of arriving as
        // quoted strings. A null column or text that does not parse just leaves its key out, so
        // one bad row cannot fail the whole page.
        for (const auto& [text, name] :
             {std::pair{&note.entitiesJson, u"entities"}, std::pair{&note.moodJson, u"mood"}}) {
            if (!*text) continue;
            try {
                summary.set(name, json::parse(**text));
            } catch (const json::ParseError&) {
            }
        }
        if (!note.preview.empty()) summary.set(u"preview", json::Value(utf16(note.preview)));
        notes.push_back(json::Value(std::move(summary)));
    }
    json::Object o;
    o.set(u"notes", json::Value(std::move(notes)));
    o.set(u"hasMore", json::Value(page.hasMore));
    o.set(u"nextCursor", page.hasMore ? json::Value(utf16(page.nextCursor)) : json::Value(nullptr));
    return json::Value(std::move(o));
}

}  // namespace kiv::server
