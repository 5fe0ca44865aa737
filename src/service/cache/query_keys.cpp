/*
 * Builds the JSON arrays that identify cached queries and picks the caching policy for such an
 * array. The builders put the family first, then the resource where there is one, then parameters
 * as a plain string or an object. policyFor reads the same positions back, so a literal changed in
 * a builder has to change there too, or the key silently falls back to the default policy.
 */
#include "service/cache/query_keys.h"

namespace kiv::service::queryKeys {

QJsonArray authMe() {
    return {"auth", "me"};
}
QJsonArray authProviders() {
    return {"auth", "providers"};
}
QJsonArray backendAll() {
    return {"backend"};
}
QJsonArray backendSession() {
    return {"backend", "session"};
}
QJsonArray backendNotesAll() {
    return {"backend", "notes"};
}
QJsonArray backendNotesListInfinite(const QString& search) {
    QJsonArray key{"backend", "notes", "list-infinite"};
    // Searches "  tea " and "tea" share one key, and a search of spaces alone gives the same
    // three-element key as no search.
    if (!search.trimmed().isEmpty()) key.append(QJsonObject{{"search", search.trimmed()}});
    return key;
}
QJsonArray backendNotesDetail(const QString& id) {
    return {"backend", "notes", "detail", id};
}
QJsonArray backendEntities() {
    return {"backend", "entities"};
}
QJsonArray backendEntityCategories() {
    return {"backend", "entity-categories"};
}
QJsonArray backendMoodActivities() {
    return {"backend", "mood", "activities"};
}
QJsonArray aiNoteAnalysis(const QString& noteId) {
    return {"ai", "note-analysis", noteId};
}
QJsonArray aiSimilar(const QString& activeNoteId, const QString& text, int limit) {
    return {"ai", "similar",
            QJsonObject{{"activeNoteId", activeNoteId}, {"text", text}, {"limit", limit}}};
}
QJsonArray statsStatistics(const QString& from, const QString& to) {
    return {"stats", "statistics", QJsonObject{{"from", from}, {"to", to}}};
}

QueryPolicy policyFor(const QJsonArray& key) {
    QueryPolicy policy;
    // QJsonArray::at gives an undefined value past the end, which reads as an empty string, so a
    // one-element key such as that of backendAll matches no branch and keeps the defaults.
    const QString family = key.at(0).toString();
    const QString second = key.at(1).toString();
    if (family == QLatin1String("auth") && second == QLatin1String("me")) {
        policy.staleTimeMs = 0;
        policy.alwaysRefetchOnShow = true;
    } else if (family == QLatin1String("auth") && second == QLatin1String("providers")) {
        policy.staleTimeMs = 300000;
    } else if (family == QLatin1String("backend") && second == QLatin1String("notes") &&
               key.at(2).toString() == QLatin1String("detail")) {
        policy.staleTimeMs = 0;
    } else if (family == QLatin1String("ai") && second == QLatin1String("note-analysis")) {
        policy.enabled = false;
        policy.retry = false;
        policy.staleTimeMs = 0;
    } else if (family == QLatin1String("ai") && second == QLatin1String("similar")) {
        policy.retry = false;
        policy.staleTimeMs = 300000;
        policy.gcTimeMs = 900000;
    } else if (family == QLatin1String("stats")) {
        // The second element is not tested, so the rule covers the whole family.
        policy.staleTimeMs = 60000;
    }
    return policy;
}

}  // namespace kiv::service::queryKeys
