#pragma once

#include "service/cache/query_client.h"
#include "service/clients/backend_client.h"

namespace kiv::service {

/// The paged notes list under `backend.notes.listInfinite(search)`: data `{pages:[NotesPage]}`,
/// 10 notes a page. Refetching reads the first page again.
Query* watchNotesList(QueryClient& cache, BackendClient& backend, const QString& search, bool enabled = true);
/// Whether the cached list has a next page: the last page has `hasMore` and a non-empty cursor.
bool hasNextNotesPage(const QJsonValue& data);
/// Reads the next page and appends it to the cached list. Nothing happens without a next page.
QCoro::Task<> fetchNextNotesPage(QueryClient& cache, BackendClient& backend, QString search);

/// Sign-out of the storage: `logout` of the API family, then every query under `backend` is
/// removed, whether the call succeeded or not.
QCoro::Task<> disconnectStorage(BackendClient& backend, QueryClient& cache);

}  // namespace kiv::service
