/*
 * Cleans loosely typed JSON records (entities, moods, activities, categories) into a predictable
 * shape and puts them in display order. The normalising functions drop entries they cannot use,
 * fill in defaults and remove duplicates through a set of keys in which the first entry wins. The
 * ordering functions pass a comparison to one shared stable sort, so equal entries keep their
 * input order. Entity types and mood bands are joined by index from the shared vocabulary and
 * local display data. Apart from those two tables, built once on first use, nothing is kept
 * between calls.
 */
#include "service/clients/records.h"

#include "model/vocabulary/entity_types.h"
#include "model/vocabulary/mood.h"

#include "service/core/clock.h"
#include "service/core/russian_text.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

namespace kiv::service {

namespace {
// A missing field and a field of another type both read as an empty string, so callers that must
// tell them apart check isString first.
QString str(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

// Elements that are no objects become empty objects here and stay in the result, so lists should
// be cleaned before they are sorted.
QJsonArray sortedBy(const QJsonArray& list,
                    const std::function<bool(const QJsonObject&, const QJsonObject&)>& less) {
    std::vector<QJsonObject> items;
    for (const QJsonValue v : list) items.push_back(v.toObject());
    std::stable_sort(items.begin(), items.end(), less);
    QJsonArray out;
    for (const auto& o : items) out.append(o);
    return out;
}
}  // namespace

const std::vector<EntityTypeInfo>& entityTypes() {
    // The types and their order are the shared vocabulary's; the labels and marks are the app's.
    static const std::vector<EntityTypeInfo> types = [] {
        static constexpr std::array<std::pair<const char*, const char*>, 5> looks{
            {{"Книга", "📚"},
             {"Проект", "🚀"},
             {"Человек", "👤"},
             {"Другое", "🟡"},
             {"Заметка", "📝"}}};
        // Only the number of entries is checked. The pairing goes by index, so reordering the
        // vocabulary without reordering this table would attach the wrong labels and still
        // compile.
        static_assert(looks.size() == vocabulary::kEntityTypes.size());
        std::vector<EntityTypeInfo> out;
        for (std::size_t i = 0; i < looks.size(); ++i)
            out.push_back({vocabulary::kEntityTypes[i].data(), looks[i].first, looks[i].second});
        return out;
    }();
    return types;
}

bool isEntityType(const QString& type) {
    return vocabulary::isEntityType(type.toStdString());
}

// The key by which two entities count as the same. A non-blank category takes the place of the
// type: type "book" with name "Dune" gives "book:dune", and with categoryId "c1" it gives
// "c1:dune".
QString entityKey(const QJsonObject& entity) {
    const QString category = str(entity, "categoryId").trimmed();
    const QString group = category.isEmpty() ? str(entity, "type") : category;
    return group + QLatin1Char(':') + collapseSpaces(str(entity, "name")).toLower();
}

// Entities keep all their fields; only the name is rewritten. The type is not checked, so an
// unknown one passes through. Anything but an array gives an empty list.
QJsonArray normalizeEntities(const QJsonValue& list) {
    QJsonArray out;
    std::set<QString> keys;
    for (const QJsonValue v : list.toArray()) {
        if (!v.isObject()) continue;
        QJsonObject entity = v.toObject();
        const QString name = collapseSpaces(str(entity, "name"));
        if (name.isEmpty()) continue;
        entity.insert(QStringLiteral("name"), name);
        // insert reports false for a key already present, so a later duplicate is dropped whole
        // and none of its fields are merged into the first.
        if (!keys.insert(entityKey(entity)).second) continue;
        out.append(entity);
    }
    return out;
}

QJsonArray sortEntities(const QJsonValue& list) {
    return sortedBy(normalizeEntities(list), [](const QJsonObject& a, const QJsonObject& b) {
        return compareRu(str(a, "name"), str(b, "name")) < 0;
    });
}

// The id is tried against the whole catalogue first, so an entry that merely shares the name
// cannot win over the one with the right id. An id that is not found falls through to the key
// comparison.
std::optional<QJsonObject> findEntity(const QJsonArray& catalogue, const QJsonObject& entity) {
    const QString id = str(entity, "id");
    if (!id.isEmpty()) {
        for (const QJsonValue v : catalogue) {
            if (str(v.toObject(), "id") == id) return v.toObject();
        }
    }
    const QString key = entityKey(entity);
    for (const QJsonValue v : catalogue) {
        if (entityKey(v.toObject()) == key) return v.toObject();
    }
    return std::nullopt;
}

const std::vector<MoodBand>& moodBands() {
    // The labels and limits are the shared scale's; the titles and colours are the app's.
    static const std::vector<MoodBand> bands = [] {
        static constexpr std::array<std::pair<const char*, const char*>, 5> looks{
            {{"Тяжело", "#B65A6B"},
             {"Неровно", "#C98245"},
             {"Ровно", "#325B6F"},
             {"Светло", "#2F8F83"},
             {"На подъёме", "#6F58B9"}}};
        // As with the entity types, this guards the length only; the titles and colours must stay
        // in the order of the vocabulary's bands.
        static_assert(looks.size() == vocabulary::kMoodBands.size());
        std::vector<MoodBand> out;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const vocabulary::MoodBand& band = vocabulary::kMoodBands[i];
            out.push_back(
                {band.label.data(), band.low, band.high, looks[i].first, looks[i].second});
        }
        return out;
    }();
    return bands;
}

QString moodLabelOf(int value) {
    const std::string_view label = vocabulary::moodLabelOf(value);
    // The length is passed because a string_view need not end in a null character.
    return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

namespace {

// Any source other than "custom" becomes "preset". The source is part of the duplicate key, so one
// label may appear once as a preset and once as custom, while labels differing only in case
// collapse within a source.
QJsonArray normalizeTags(const QJsonValue& list) {
    QJsonArray out;
    std::set<QString> seen;
    for (const QJsonValue v : list.toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        if (!o.value(QStringLiteral("label")).isString()) continue;
        const QString label = str(o, "label").trimmed();
        if (label.isEmpty()) continue;
        const QString source = str(o, "source") == QLatin1String("custom")
                                   ? QStringLiteral("custom")
                                   : QStringLiteral("preset");
        if (!seen.insert(source + QLatin1Char('\n') + label.toLower()).second) continue;
        out.append(
            QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("source"), source}});
    }
    return out;
}

}  // namespace

// Gives nothing unless the input is an object with a finite number in "value"; every other field
// is optional and is repaired or left out.
std::optional<QJsonObject> normalizeMood(const QJsonValue& value, const Clock& clock) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject in = value.toObject();
    const QJsonValue raw = in.value(QStringLiteral("value"));
    if (!raw.isDouble() || !std::isfinite(raw.toDouble())) return std::nullopt;
    // Halves round up and the result stays within 0 to 100: 49.5 becomes 50, 120 becomes 100 and
    // -3 becomes 0. Clamping comes before the cast because converting an out-of-range double to
    // int is undefined.
    const int v = static_cast<int>(std::clamp(std::floor(raw.toDouble() + 0.5), 0.0, 100.0));
    QString label = str(in, "label");
    bool known = false;
    for (const auto& band : moodBands()) known = known || label == QLatin1String(band.label);
    // A label that matches some band is kept even when the value lies in another band; only an
    // unknown or missing label is derived from the value.
    if (!known) label = moodLabelOf(v);
    QJsonObject out{{QStringLiteral("value"), v},
                    {QStringLiteral("label"), label},
                    {QStringLiteral("currentActivities"),
                     normalizeTags(in.value(QStringLiteral("currentActivities")))},
                    {QStringLiteral("plannedActivities"),
                     normalizeTags(in.value(QStringLiteral("plannedActivities")))}};
    // Remarks are stored trimmed, and a blank one is left out entirely instead of being stored as
    // an empty string.
    for (const char* remark : {"currentNote", "plannedNote"}) {
        const QJsonValue r = in.value(QLatin1String(remark));
        if (r.isString() && !r.toString().trimmed().isEmpty())
            out.insert(QLatin1String(remark), r.toString().trimmed());
    }
    const QJsonValue recorded = in.value(QStringLiteral("recordedAt"));
    // A non-empty string is kept without checking that it is a date. Otherwise the clock's present
    // UTC time is used, so normalising the same unstamped mood at two moments gives different
    // results, while normalising an already stamped one leaves the stamp alone.
    out.insert(
        QStringLiteral("recordedAt"),
        recorded.isString() && !recorded.toString().isEmpty()
            ? recorded.toString()
            : QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC).toString(Qt::ISODateWithMs));
    return out;
}

// Every kind other than "planned", including an empty one, gets the second list.
QStringList presetActivities(const QString& kind) {
    if (kind == QLatin1String("planned")) {
        return {"Глубокая работа", "Звонки", "Спорт", "Прогулка",  "Книга", "Учёба",
                "Семья",           "Проект", "Отдых", "Медитация", "Дом",   "Свидание"};
    }
    return {"Работа", "Учёба",   "Спорт",  "Чтение",     "Прогулка", "Отдых",
            "Семья",  "Встреча", "Рутина", "Творчество", "Дорога",   "Ничего"};
}

// Accepts a bare string as well as an object; the string becomes a custom, current activity with
// no uses.
std::optional<QJsonObject> normalizeMoodActivity(const QJsonValue& value) {
    if (value.isString()) {
        const QString label = value.toString().trimmed();
        if (label.isEmpty()) return std::nullopt;
        return QJsonObject{
            {"label", label}, {"source", "custom"}, {"kind", "current"}, {"usageCount", 0}};
    }
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value(QStringLiteral("label")).isString()) return std::nullopt;
    const QString label = str(o, "label").trimmed();
    if (label.isEmpty()) return std::nullopt;
    const QJsonValue count = o.value(QStringLiteral("usageCount"));
    // Unlike mood tags, an unknown source here becomes "custom". An unknown kind becomes
    // "current", and a count that is no finite number becomes 0.
    return QJsonObject{
        {"label", label},
        {"source", str(o, "source") == QLatin1String("preset") ? "preset" : "custom"},
        {"kind", str(o, "kind") == QLatin1String("planned") ? "planned" : "current"},
        {"usageCount",
         count.isDouble() && std::isfinite(count.toDouble()) ? count.toDouble() : 0.0}};
}

QJsonArray readMoodActivities(const QJsonValue& body) {
    // Both a bare array and an object holding it under "activities" are accepted; any other body
    // ends as an empty list.
    QJsonArray list = body.isArray()
                          ? body.toArray()
                          : body.toObject().value(QStringLiteral("activities")).toArray();
    QJsonArray out;
    std::set<QString> seen;
    for (const QJsonValue v : list) {
        const auto activity = normalizeMoodActivity(v);
        if (!activity) continue;
        // The kind is part of the key, so the same label may exist as both current and planned. Of
        // two entries with equal keys the first stays, with its own count; counts are not added
        // up.
        if (!seen.insert(str(*activity, "kind") + QLatin1Char('\n') +
                         lowerRu(str(*activity, "label")))
                 .second)
            continue;
        out.append(*activity);
    }
    return out;
}

namespace {
bool byUsageThenLabel(const QJsonObject& a, const QJsonObject& b) {
    const double ca = a.value(QStringLiteral("usageCount")).toDouble();
    const double cb = b.value(QStringLiteral("usageCount")).toDouble();
    // More uses come first, and the label decides only between equal counts.
    if (ca != cb) return ca > cb;
    return compareRuBase(str(a, "label"), str(b, "label")) < 0;
}
}  // namespace

// Takes objects only: a bare string turns into an empty object and falls out for its empty label,
// so strings must pass through readMoodActivities first.
QJsonArray orderMoodActivities(const QJsonArray& activities) {
    QJsonArray cleaned;
    std::set<QString> seen;
    for (const QJsonValue v : activities) {
        const QJsonObject o = v.toObject();
        const QString label = str(o, "label").trimmed();
        if (label.isEmpty()) continue;
        const QString kind = str(o, "kind") == QLatin1String("planned") ? "planned" : "current";
        if (!seen.insert(kind + QLatin1Char('\n') + lowerRu(label)).second) continue;
        // NaN differs from every number, itself included, and would break the ordering the sort
        // relies on, so non-finite counts become 0.
        const QJsonValue count = o.value(QStringLiteral("usageCount"));
        cleaned.append(QJsonObject{
            {"label", label},
            {"source", str(o, "source") == QLatin1String("preset") ? "preset" : "custom"},
            {"kind", kind},
            {"usageCount",
             count.isDouble() && std::isfinite(count.toDouble()) ? count.toDouble() : 0.0}});
    }
    return sortedBy(cleaned, byUsageThenLabel);
}

// Merges the presets of a kind with the user's own activities and returns tags sorted by use. A
// user's "Спорт" with 7 uses lends its count to the preset "Спорт", which sorts as 7; the user's
// own entry is then dropped as a duplicate, so the tag's source is "preset".
QJsonArray offerActivities(const QString& kind, const QJsonArray& userActivities) {
    QList<QJsonObject> mine;
    for (const QJsonValue v : userActivities) {
        if (str(v.toObject(), "kind") == kind) mine << v.toObject();
    }
    QList<QJsonObject> candidates;
    for (const QString& preset : presetActivities(kind)) {
        double count = 0;
        for (const QJsonObject& a : mine) {
            if (lowerRu(str(a, "label").trimmed()) == lowerRu(preset)) {
                count = a.value(QStringLiteral("usageCount")).toDouble();
                break;
            }
        }
        candidates << QJsonObject{{"label", preset}, {"source", "preset"}, {"usageCount", count}};
    }
    // The user's entries must come after the presets, since the duplicate check below keeps
    // whichever comes first.
    for (const QJsonObject& a : mine) {
        candidates << QJsonObject{{"label", str(a, "label")},
                                  {"source", str(a, "source")},
                                  {"usageCount", a.value(QStringLiteral("usageCount")).toDouble()}};
    }
    QJsonArray kept;
    std::set<QString> seen;
    for (QJsonObject c : candidates) {
        const QString label = str(c, "label").trimmed();
        if (label.isEmpty() || !seen.insert(lowerRu(label)).second) continue;
        c.insert(QStringLiteral("label"), label);
        kept.append(c);
    }
    const QJsonArray sorted = sortedBy(kept, byUsageThenLabel);
    QJsonArray tags;
    for (const QJsonValue v : sorted) {
        // The count served only for sorting and is left out, which leaves the label and source
        // fields that normalizeTags reads.
        tags.append(QJsonObject{{"label", str(v.toObject(), "label")},
                                {"source", str(v.toObject(), "source")}});
    }
    return tags;
}

QJsonArray normalizeCategories(const QJsonValue& list) {
    QJsonArray out;
    std::set<QString> ids;
    for (const QJsonValue v : list.toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        const QString id = str(o, "id").trimmed();
        const QString name = str(o, "name").trimmed();
        // The id is inserted last, after both emptiness checks, so an entry without a name does
        // not reserve its id and a later complete one can still use it. Ids are compared with
        // case.
        if (id.isEmpty() || name.isEmpty() || !ids.insert(id).second) continue;
        QString type = str(o, "type");
        // A category cannot have the type "note": it falls back to "other", as unknown and missing
        // types do.
        if (!isEntityType(type) || type == QLatin1String("note")) type = QStringLiteral("other");
        // Only a JSON true marks a default category; 1 or the string "true" counts as false.
        out.append(
            QJsonObject{{"id", id},
                        {"name", name},
                        {"type", type},
                        {"isDefault", o.value(QStringLiteral("isDefault")) == QJsonValue(true)}});
    }
    return out;
}

// Default categories come first as a group, and names are compared only within each group.
QJsonArray orderCategories(const QJsonArray& categories) {
    return sortedBy(categories, [](const QJsonObject& a, const QJsonObject& b) {
        const bool da = a.value(QStringLiteral("isDefault")).toBool();
        const bool db = b.value(QStringLiteral("isDefault")).toBool();
        if (da != db) return da;
        return compareRuBase(str(a, "name"), str(b, "name")) < 0;
    });
}

// Prefix "cat", time 1700000000000 and "ab12c" give "cat-1700000000000-ab12c". The random part is
// what separates ids made in the same millisecond; its length is not checked here.
QString newCatalogueId(const QString& prefix, qint64 nowMs, const QString& random5) {
    return prefix + QLatin1Char('-') + QString::number(nowMs) + QLatin1Char('-') + random5;
}

}  // namespace kiv::service
