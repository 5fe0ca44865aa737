#pragma once

#include "service/cache/query_client.h"
#include "service/clients/backend_client.h"

namespace kiv::service {

/// The paged notes list under `backend.notes.listInfinite(search)`: data `{pages:[NotesPage]}`,
/// 10 notes a page. A refetch reads again as many pages as are loaded (following the fresh
/// cursors, stopping early at the end of the list) and replaces them together, so the list never
/// shrinks to its first page under a user who scrolled.
Query* watchNotesList(QueryClient& cache, BackendClient& backend, const QString& search,
                      bool enabled = true);
/// Whether the cached list has a next page: the last page has `hasMore` and a non-empty cursor.
bool hasNextNotesPage(const QJsonValue& data);
/// Reads the next page and appends it to the cached list, as one of the query's fetches: nothing
/// happens without a next page or while the list is being fetched (a second call meanwhile does
/// nothing), and the request is cancelled when the list is cancelled or removed. Fails with the
/// request's error; the loaded pages stay.
QCoro::Task<> fetchNextNotesPage(QueryClient& cache, BackendClient& backend, QString search);

/// Sign-out of the storage: `logout` of the API family, then every query under `backend` is
/// removed, whether the call succeeded or not.
QCoro::Task<> disconnectStorage(BackendClient& backend, QueryClient& cache);

}  // namespace kiv::service
