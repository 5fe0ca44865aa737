#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "service/cache/query_client.h"

namespace kiv::service::queryKeys {

// Builders of every cache key. Keys are lists beginning with the family.

QJsonArray authMe();
QJsonArray authProviders();
QJsonArray backendAll();
QJsonArray backendSession();
QJsonArray backendNotesAll();
/// ["backend","notes","list-infinite"], plus {search} when the trimmed search is not empty.
QJsonArray backendNotesListInfinite(const QString& search = {});
QJsonArray backendNotesDetail(const QString& id);
QJsonArray backendEntities();
QJsonArray backendEntityCategories();
QJsonArray backendMoodActivities();
QJsonArray aiNoteAnalysis(const QString& noteId);
/// ["ai","similar",{activeNoteId,text,limit}]; pass empty/0 for the placeholder key.
QJsonArray aiSimilar(const QString& activeNoteId, const QString& text, int limit);
QJsonArray statsStatistics(const QString& from, const QString& to);

/// The policy of the query under `key`: the default policy with the key's own rules (never-fresh
/// profile fetched on every show, providers fresh 5 min, note details fresh 0, the stored analysis
/// disabled without retry, similar notes fresh 5 min and kept 15 min without retry, statistics
/// fresh 1 min). Conditions such as "only while signed in" are the callers' `enabled`.
QueryPolicy policyFor(const QJsonArray& key);

}  // namespace kiv::service::queryKeys
