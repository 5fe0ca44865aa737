#include "service/cache/query_keys.h"

namespace kiv::service::queryKeys {

QJsonArray authMe() { return {"auth", "me"}; }
QJsonArray authProviders() { return {"auth", "providers"}; }
QJsonArray backendAll() { return {"backend"}; }
QJsonArray backendSession() { return {"backend", "session"}; }
QJsonArray backendNotesAll() { return {"backend", "notes"}; }
QJsonArray backendNotesListInfinite(const QString& search) {
    QJsonArray key{"backend", "notes", "list-infinite"};
    if (!search.trimmed().isEmpty()) key.append(QJsonObject{{"search", search.trimmed()}});
    return key;
}
QJsonArray backendNotesDetail(const QString& id) { return {"backend", "notes", "detail", id}; }
QJsonArray backendEntities() { return {"backend", "entities"}; }
QJsonArray backendEntityCategories() { return {"backend", "entity-categories"}; }
QJsonArray backendMoodActivities() { return {"backend", "mood", "activities"}; }
QJsonArray aiNoteAnalysis(const QString& noteId) { return {"ai", "note-analysis", noteId}; }
QJsonArray aiSimilar(const QString& activeNoteId, const QString& text, int limit) {
    return {"ai", "similar", QJsonObject{{"activeNoteId", activeNoteId}, {"text", text}, {"limit", limit}}};
}
QJsonArray statsStatistics(const QString& from, const QString& to) {
    return {"stats", "statistics", QJsonObject{{"from", from}, {"to", to}}};
}

}  // namespace kiv::service::queryKeys
