#pragma once

// The edits the application makes to cached server data around its writes and events. Each one
// touches only the keys named here; no write marks other queries stale.

#include "service/cache/query_client.h"
#include "service/clients/notes.h"

#include <QJsonObject>

#include <optional>

namespace kiv::service {

class SessionController;

/// The list row of a saved note: `id`, `title`, `updatedAt` and `version` of the service's
/// answer, the note's entities sorted, its mood normalised (when any) and its preview (when not
/// empty).
QJsonObject noteSummary(const QJsonObject& answer, const EditableNote& note, const Clock& clock);

/// A note was saved: `summary` is upserted into the list without search (a searched list waits
/// for its next fetch) and the note's detail query is set to the service's `answer`.
void applyNoteSaved(QueryClient& cache, const QJsonObject& answer, const QJsonObject& summary);
/// A note was deleted: it leaves the pages of the list without search and its detail query goes.
void applyNoteDeleted(QueryClient& cache, const QString& id);
/// The mood of a saved note changed: its `mood` is replaced in the list without search (`mood`
/// null removes it).
void applyNoteMoodSet(QueryClient& cache, const QString& id, const QJsonValue& mood);
/// The storage session was lost: every notes query, the entities and the categories go.
void applyStorageSessionLost(QueryClient& cache);
/// An analysis run finished: the note's stored analysis becomes the run's (null when none).
void applyAnalysisFinished(QueryClient& cache, const QString& noteId,
                           const std::optional<QJsonObject>& analysis);
/// Every query of the cache is dropped whenever the session ends (sign-out, a refused renewal, a
/// 401 on the profile), and again once a sign-out started by `session` has ended.
void clearCacheOnSignOut(SessionController& session, QueryClient& cache);

}  // namespace kiv::service
