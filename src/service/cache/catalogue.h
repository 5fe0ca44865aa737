#pragma once

// The writes of the entity catalogue, the categories and the mood activities, with the edits
// they make to the cached lists.

#include "service/cache/query_client.h"
#include "service/clients/backend_client.h"

#include <QJsonObject>

#include <optional>

namespace kiv::service {

/// Adds a newly linked entity to the catalogue: a read of the list under way is cancelled, the
/// cached entity list becomes the sorted old list plus `entity` at once, and the whole list is
/// written with `putEntities`, one write of the list at a time (a write waits for the ones
/// begun before it and then sends the cached list as it is, with `entity` in it). A failed write
/// is ignored (the next read brings back the service's list). Entities of type "note" and
/// entities the catalogue already holds change nothing and send nothing. With no list cached the
/// catalogue is read first; when that read fails nothing is changed or written, since writing a
/// list without the stored entities would delete them.
QCoro::Task<> addEntityToCatalogue(QueryClient& cache, BackendClient& backend, QJsonObject entity);

/// Creates the category named `name` (white space runs made one space, trimmed): none for an
/// empty name; an existing category of the same Russian-lower-cased name is returned as it is.
/// Otherwise a new "other" category ("category-<ms>-<5 base-36>") is appended to the cached list
/// at once (a read of the list under way is cancelled first) and the whole list is written, one
/// write of the list at a time, as it is cached when its turn comes. On success the cached list
/// becomes the answer and the answer's copy of the category is returned (the local one when the
/// answer lacks it). When the write fails the list is read again from the service (when that
/// read fails too, the new category is taken out of the cached list) and the write's error is
/// thrown: the category does not exist. With no list cached the list is read first;
/// when that read fails the read's error is thrown and nothing is written (a list without the
/// stored categories would delete them).
QCoro::Task<std::optional<QJsonObject>> createCategory(QueryClient& cache, BackendClient& backend,
                                                       QString name, Scheduler& clock,
                                                       Random& random);

/// Posts a new mood activity; on success the stored activity is appended to the cached activity
/// list (when one is cached) and the list is ordered again. Fails with the service's error and is
/// never retried.
QCoro::Task<QJsonObject> createMoodActivity(QueryClient& cache, BackendClient& backend,
                                            QString label, QString kind);

}  // namespace kiv::service
