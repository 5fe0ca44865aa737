#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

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

}  // namespace kiv::service::queryKeys
