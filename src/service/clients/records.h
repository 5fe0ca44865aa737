#pragma once

// Records of the API family (entities, categories, moods, mood activities) and the rules that
// clean and order them. Records are JSON objects as the service sends them; normalising never
// fails: it drops what does not fit and fills defaults.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kiv {
class Clock;
}  // namespace kiv

namespace kiv::service {

/// One entity type with the label and mark the views show.
struct EntityTypeInfo {
    const char* type;
    const char* label;
    const char* mark;
};
/// "book", "project", "person", "other", "note", in that order.
const std::vector<EntityTypeInfo>& entityTypes();
[[nodiscard]] bool isEntityType(const QString& type);

/// `categoryId` trimmed when not empty, else `type`; ":"; the normalised name lower-cased.
QString entityKey(const QJsonObject& entity);
/// Normalises names, drops empty names, keeps the first of each key, keeps the order.
QJsonArray normalizeEntities(const QJsonValue& list);
/// Normalised, then ordered by name with Russian collation (default strength).
QJsonArray sortEntities(const QJsonValue& list);
/// By `id` when given and found, otherwise by key.
std::optional<QJsonObject> findEntity(const QJsonArray& catalogue, const QJsonObject& entity);

/// One band of the mood scale.
struct MoodBand {
    const char* label;
    int from;
    int to;
    const char* title;
    const char* color;
};
/// "awful" to "great", in scale order.
const std::vector<MoodBand>& moodBands();
/// The label of the band that holds `value` (0 to 100).
QString moodLabelOf(int value);
/// The cleaned mood, or none when `value` is not an object or its `value` not a finite number.
std::optional<QJsonObject> normalizeMood(const QJsonValue& value, const Clock& clock);

/// The preset activities of "current" or "planned", in order.
QStringList presetActivities(const QString& kind);
/// One mood activity, or none (see the rules for texts and objects).
std::optional<QJsonObject> normalizeMoodActivity(const QJsonValue& value);
/// The body of GET /mood-activities: normalised, first of each kind and Russian-lower-cased label.
QJsonArray readMoodActivities(const QJsonValue& body);
/// Cleaned and ordered for the views: usage descending, then label (Russian, base strength).
QJsonArray orderMoodActivities(const QJsonArray& activities);
/// The activity tags offered for `kind`: presets first (with the user's counts), then the user's
/// own; a preset hides a user activity of the same name; ordered like `orderMoodActivities`.
QJsonArray offerActivities(const QString& kind, const QJsonArray& userActivities);

/// Normalises a category list: objects with non-empty trimmed `id` and `name`, known type other
/// than "note" (else "other"), `isDefault` only when exactly true, first of each id.
QJsonArray normalizeCategories(const QJsonValue& list);
/// Default categories first, then by name (Russian, base strength).
QJsonArray orderCategories(const QJsonArray& categories);

/// "<prefix>-<milliseconds>-<5 base-36 digits>" for entities and categories made here.
QString newCatalogueId(const QString& prefix, qint64 nowMs, const QString& random5);

}  // namespace kiv::service
