/*
 * Turns the outcome of saves, deletions, mood changes, analysis runs and lost sessions into direct
 * edits of the query cache. Note edits rewrite the cached list pages through an updater, and a
 * save or deletion also sets or drops the note's detail query so that the two agree. Ending a
 * session clears the whole cache instead of single keys.
 */
#include "service/cache/cache_edits.h"

#include "service/auth/session_controller.h"
#include "service/cache/notes_pages.h"
#include "service/cache/query_keys.h"
#include "service/clients/records.h"

namespace kiv::service {

QJsonObject noteSummary(const QJsonObject& answer, const EditableNote& note, const Clock& clock) {
    QJsonObject summary;
    for (const char* member : {"id", "title", "updatedAt", "version"}) {
        const QString name = QString::fromLatin1(member);
        // A member missing from the answer reads as Undefined, which insert does not store: an
        // answer without "title" gives a summary without "title", not one holding null.
        summary.insert(name, answer.value(name));
    }
    summary.insert(QStringLiteral("entities"), sortEntities(note.entities));
    if (note.mood) {
        // A mood that normalizeMood turns down is left out, just like a note with no mood.
        if (const auto mood = normalizeMood(*note.mood, clock))
            summary.insert(QStringLiteral("mood"), *mood);
    }
    const QString preview = notePreview(note.document);
    if (!preview.isEmpty()) summary.insert(QStringLiteral("preview"), preview);
    return summary;
}

void applyNoteSaved(QueryClient& cache, const QJsonObject& answer, const QJsonObject& summary) {
    cache.updateQueryData(queryKeys::backendNotesListInfinite(), [&](const QJsonValue& data) {
        return QJsonValue(upsertNoteInPages(data.toObject(), summary));
    });
    // The key comes from the answer's own id, so the answer must carry it as a string; any other
    // type would become an empty id.
    cache.setQueryData(queryKeys::backendNotesDetail(answer.value(QStringLiteral("id")).toString()),
                       answer);
}

void applyNoteDeleted(QueryClient& cache, const QString& id) {
    cache.updateQueryData(queryKeys::backendNotesListInfinite(), [&](const QJsonValue& data) {
        return QJsonValue(removeNoteFromPages(data.toObject(), id));
    });
    cache.removeQueries(queryKeys::backendNotesDetail(id), true);
}

// Only the list pages change here; a cached detail query of the same note keeps the mood it had.
void applyNoteMoodSet(QueryClient& cache, const QString& id, const QJsonValue& mood) {
    cache.updateQueryData(queryKeys::backendNotesListInfinite(), [&](const QJsonValue& data) {
        return QJsonValue(setNoteMoodInPages(data.toObject(), id, mood));
    });
}

void applyStorageSessionLost(QueryClient& cache) {
    cache.removeQueries(queryKeys::backendNotesAll());
    cache.removeQueries(queryKeys::backendEntities());
    cache.removeQueries(queryKeys::backendEntityCategories());
}

void applyAnalysisFinished(QueryClient& cache, const QString& noteId,
                           const std::optional<QJsonObject>& analysis) {
    // A run without a result is stored as an explicit JSON null, so the query holds data meaning
    // "no analysis" instead of being absent.
    cache.setQueryData(queryKeys::aiNoteAnalysis(noteId),
                       analysis ? QJsonValue(*analysis) : QJsonValue(QJsonValue::Null));
}

void clearCacheOnSignOut(SessionController& session, QueryClient& cache) {
    // This callback holds the cache by reference with nothing to disconnect it, so the cache must
    // outlive its use by the session; the connection below ends with the cache, its context
    // object.
    session.setOnSignedOut([&cache] { cache.clear(); });
    // However the session ends, nothing of its user may stay on show or answer a later read.
    QObject::connect(&session.sessionStore(), &AuthSessionStore::ended, &cache,
                     [&cache] { cache.clear(); });
}

}  // namespace kiv::service
