#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace kiv::service {

/// Upserts a saved note summary into cached list pages (`{pages:[{notes,hasMore,nextCursor}]}`):
/// the note moves first, the list is ordered by `updatedAt` descending, the total stays when the
/// last page has more, and each page keeps its size (the last one may grow when complete).
QJsonObject upsertNoteInPages(const QJsonObject& data, const QJsonObject& summary);
/// Removes the note with `id` from every page; all other page fields stay.
QJsonObject removeNoteFromPages(const QJsonObject& data, const QString& id);
/// Replaces the `mood` of the note with `id` in every page.
QJsonObject setNoteMoodInPages(const QJsonObject& data, const QString& id, const QJsonValue& mood);

}  // namespace kiv::service
