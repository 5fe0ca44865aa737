/*
 * Validates, normalises and stores a user's entity and category lists, and combines stored mood
 * activities with usage counted from notes. A list travels as JSON in both directions: a PUT is
 * checked item by item, rebuilt as structs, and written as one text only after the whole list has
 * passed, so a refused request leaves the previous list in place. Usage is never stored; it is
 * recomputed from the user's note moods on each call that reports it. Matching between activities,
 * presets and notes rests on the folded label, so each side must fold its text the same way.
 */
#include "server/catalog/catalog_service.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "model/vocabulary/entity_types.h"
#include "server/catalog/catalog_json.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"
#include "server/notes/note_content.h"

namespace kiv::server {

namespace {

// The two limits act differently: a list over kMaxListItems is refused as a whole, while an item
// whose name exceeds kMaxNameLength is silently left out.
constexpr std::size_t kMaxListItems = 10000;
constexpr std::size_t kMaxNameLength = 500;

// The shared vocabulary's entity types, as the UTF-16 text the lists are checked in.
bool isEntityType(std::u16string_view type) {
    return vocabulary::isEntityType(utf8(type));
}

struct DefaultCategory {
    const char16_t* id;
    const char16_t* name;
    const char16_t* type;
};
// Serves twice: as the answer for a user who never stored categories, and as the set of ids that
// putCategories lets keep isDefault. Changing an id here makes lists stored under the old one lose
// the flag at their next write.
const std::array<DefaultCategory, 4> kDefaultCategories = {{
    {u"category-default-books", u"Книги", u"book"},
    {u"category-default-projects", u"Проекты", u"project"},
    {u"category-default-people", u"Люди", u"person"},
    {u"category-default-other", u"Другое", u"other"},
}};

const std::array<std::u16string_view, 12> kCurrentPresets = {
    u"Работа", u"Учёба",   u"Спорт",  u"Чтение",     u"Прогулка", u"Отдых",
    u"Семья",  u"Встреча", u"Рутина", u"Творчество", u"Дорога",   u"Ничего"};
const std::array<std::u16string_view, 12> kPlannedPresets = {
    u"Глубокая работа", u"Звонки", u"Спорт", u"Прогулка",  u"Книга", u"Учёба",
    u"Семья",           u"Проект", u"Отдых", u"Медитация", u"Дом",   u"Свидание"};

// Builds the field name used in errors: path("entities", 2, "type") gives "entities[2].type", and
// without a field it gives "entities[2]".
std::string path(const std::string& list, std::size_t index, const std::string& field = {}) {
    return list + "[" + std::to_string(index) + "]" + (field.empty() ? "" : "." + field);
}

// The returned reference points into `list`, so it is valid only as long as the caller's value is.
const json::Array& requireList(const json::Value& list, const std::string& name) {
    if (!list.isArray())
        throw ApiError::invalidField(name, "Поле «" + name + "» должно быть списком");
    if (list.asArray().size() > kMaxListItems) {
        throw ApiError::invalidField(name, "В поле «" + name + "» слишком много элементов");
    }
    return list.asArray();
}

// Keeps "never written" apart from "written but unusable": nullopt means there is no row, while
// text that does not parse or is not an array reads as an empty list. getCategories depends on
// this, since only nullopt brings the default categories.
std::optional<json::Array> loadList(CatalogStore& store, const std::string& userId,
                                    const std::string& kind) {
    const std::optional<std::string> text = store.list(userId, kind);
    if (!text) return std::nullopt;
    try {
        json::Value v = json::parse(*text);
        if (v.isArray()) return std::move(v.asArray());
    } catch (const json::ParseError&) {
    }
    return json::Array{};
}

bool isPreset(const std::u16string& label, const std::string& kind) {
    // Both sides are folded, so a preset typed in another letter case still counts as a preset.
    const std::u16string key = searchFold(label);
    const auto& presets = kind == "planned" ? kPlannedPresets : kCurrentPresets;
    return std::any_of(presets.begin(), presets.end(),
                       [&](std::u16string_view p) { return searchFold(p) == key; });
}

struct ActivityUse {
    std::u16string label;
    std::string source;
    int notes = 0;
};

// Activity usage over the user's notes: per kind and folded label, the number of notes naming it.
std::map<std::pair<std::string, std::u16string>, ActivityUse> activityUsage(
    NoteStore& notes, const std::string& userId) {
    std::map<std::pair<std::string, std::u16string>, ActivityUse> usage;
    for (const NoteMood& stored : notes.moods(userId)) {
        json::Value mood;
        try {
            mood = json::parse(stored.moodJson);
        } catch (const json::ParseError&) {
            // A mood that cannot be parsed is skipped, so one bad note does not fail the count for
            // the others.
            continue;
        }
        for (auto [member, kind] : {std::pair{u"currentActivities", "current"},
                                    std::pair{u"plannedActivities", "planned"}}) {
            const json::Value* list = mood.get(member);
            if (!list || !list->isArray()) continue;
            // Starts afresh for each note and kind, because the count is of notes, not of tags. A
            // note tagged twice with the same label under currentActivities adds 1; tagged once
            // under each list, it adds 1 to "current" and 1 to "planned".
            std::set<std::u16string> seenInNote;
            for (const json::Value& tag : list->asArray()) {
                const json::Value* label = tag.get(u"label");
                if (!label || !label->isString()) continue;
                const std::u16string text = collapseWhitespace(label->asString());
                if (text.empty()) continue;
                const std::u16string key = searchFold(text);
                if (!seenInNote.insert(key).second) continue;
                auto& use = usage[{kind, key}];
                // The first tag met for a key settles the spelling and source shown for it; later
                // notes only raise the count. A source other than the string "custom", or none,
                // reads as "preset".
                if (use.label.empty()) {
                    use.label = text;
                    const json::Value* source = tag.get(u"source");
                    use.source = source && source->isString() && source->asString() == u"custom"
                                     ? "custom"
                                     : "preset";
                }
                ++use.notes;
            }
        }
    }
    return usage;
}

}  // namespace

CatalogService::CatalogService(CatalogStore& store, NoteStore& notes, const Clock& clock)
    : m_store(store), m_notes(notes), m_clock(clock) {}

std::vector<Entity> CatalogService::getEntities(const std::string& userId) {
    return entitiesFromJson(loadList(m_store, userId, "entities").value_or(json::Array{}));
}

// Faults of form (a non-object, an empty or repeated id, an unknown type) throw and abandon the
// whole request, while an unusable name or a repeated key only drops that entry. The caller should
// therefore use the returned list, which can be shorter than the one sent.
std::vector<Entity> CatalogService::putEntities(const std::string& userId,
                                                const json::Value& list) {
    const json::Array& items = requireList(list, "entities");
    std::vector<Entity> stored;
    std::set<std::u16string> keys;
    std::set<std::u16string> ids;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json::Value& item = items[i];
        if (!item.isObject())
            throw ApiError::invalidField(
                path("entities", i), "Элемент «" + path("entities", i) + "» должен быть объектом");
        const json::Object& o = item.asObject();
        const std::u16string id = requireString(o, u"id", path("entities", i, "id"));
        if (id.empty())
            throw ApiError::invalidField(
                path("entities", i, "id"),
                "Поле «" + path("entities", i, "id") + "» не должно быть пустым");
        // Links name entities by id: two entries with one id would make every such link ambiguous.
        if (!ids.insert(id).second) {
            throw ApiError::invalidField(
                path("entities", i, "id"),
                "Идентификатор в поле «" + path("entities", i, "id") + "» уже встречался в списке");
        }
        const std::u16string name =
            collapseWhitespace(requireString(o, u"name", path("entities", i, "name")));
        const std::u16string type = requireString(o, u"type", path("entities", i, "type"));
        if (!isEntityType(type)) {
            throw ApiError::invalidField(
                path("entities", i, "type"),
                "Неизвестный тип сущности в поле «" + path("entities", i, "type") + "»");
        }
        const auto categoryId = optionalString(o, u"categoryId", path("entities", i, "categoryId"));
        // Comes after the id and type checks, so an entry with an empty name still fails the
        // request if its type is unknown, and its id still counts as taken for later entries.
        if (name.empty() || name.size() > kMaxNameLength) continue;
        // A categoryId of only whitespace is treated as no category. The collapsed form serves
        // this test and the key below; the stored value keeps the text as sent.
        const std::u16string category =
            categoryId ? collapseWhitespace(*categoryId) : std::u16string();
        // The key joins the category, or the type when there is none, with the folded name. Two
        // "book" entries of the same name without a category share a key and the first one stays;
        // placed in categories "a" and "b" they have different keys and both stay.
        if (!keys.insert((category.empty() ? type : category) + u":" + searchFold(name)).second)
            continue;
        stored.push_back(
            {id, name, type, category.empty() ? std::nullopt : std::optional(*categoryId)});
    }
    const std::int64_t now = m_clock.nowMs();
    m_store.putList(userId, "entities", json::stringify(json::Value(entitiesToJson(stored))), now);
    return stored;
}

std::vector<EntityCategory> CatalogService::getCategories(const std::string& userId) {
    auto stored = loadList(m_store, userId, "categories");
    // A stored list wins even when it is empty, so a user who removed every category does not get
    // the defaults back. The defaults below are only answered, not written.
    if (stored) return categoriesFromJson(*stored);
    std::vector<EntityCategory> defaults;
    defaults.reserve(kDefaultCategories.size());
    for (const auto& d : kDefaultCategories) defaults.push_back({d.id, d.name, d.type, true});
    return defaults;
}

std::vector<EntityCategory> CatalogService::putCategories(const std::string& userId,
                                                          const json::Value& list) {
    const json::Array& items = requireList(list, "categories");
    std::vector<EntityCategory> stored;
    std::set<std::u16string> ids;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json::Value& item = items[i];
        if (!item.isObject())
            throw ApiError::invalidField(
                path("categories", i),
                "Элемент «" + path("categories", i) + "» должен быть объектом");
        const json::Object& o = item.asObject();
        const std::u16string id =
            collapseWhitespace(requireString(o, u"id", path("categories", i, "id")));
        const std::u16string name =
            collapseWhitespace(requireString(o, u"name", path("categories", i, "name")));
        auto type = optionalString(o, u"type", path("categories", i, "type")).value_or(u"other");
        // "note" is turned into "other" even though the check stands apart from the vocabulary
        // test: a category of notes is not accepted here.
        if (type == u"note" || !isEntityType(type)) {
            type = u"other";
        }
        // The id is inserted last, and only if the other tests pass, so an entry dropped for its
        // name does not reserve its id. Given {id "x", name ""} and then {id "x", name "A"}, the
        // second is kept.
        if (id.empty() || name.empty() || name.size() > kMaxNameLength || !ids.insert(id).second)
            continue;
        const bool builtIn = std::any_of(kDefaultCategories.begin(), kDefaultCategories.end(),
                                         [&](const DefaultCategory& d) { return id == d.id; });
        const json::Value* isDefault = o.find(u"isDefault");
        // The flag needs both a built-in id and a literal true from the client; leaving isDefault
        // out clears it.
        stored.push_back(
            {id, name, type, builtIn && isDefault && isDefault->isBool() && isDefault->asBool()});
    }
    const std::int64_t now = m_clock.nowMs();
    m_store.putList(userId, "categories", json::stringify(json::Value(categoriesToJson(stored))),
                    now);
    return stored;
}

std::vector<MoodActivity> CatalogService::getMoodActivities(const std::string& userId) {
    auto usage = activityUsage(m_notes, userId);
    std::vector<MoodActivity> rows;
    for (const StoredActivity& activity : m_store.activities(userId)) {
        const std::u16string key = utf16(activity.labelKey);
        int count = 0;
        // Matched usage is erased, so what remains in the map afterwards is exactly the activities
        // that notes mention but the user never added. Without the erase, those already listed
        // would appear twice.
        if (auto it = usage.find({activity.kind, key}); it != usage.end()) {
            count = it->second.notes;
            usage.erase(it);
        }
        rows.push_back({utf16(activity.label), activity.source, activity.kind, count});
    }
    // Activities known only from notes are listed too, with the label and source taken from the
    // first tag that named them.
    for (const auto& [key, use] : usage)
        rows.push_back({use.label, use.source, key.first, use.notes});
    std::sort(rows.begin(), rows.end(), [](const MoodActivity& a, const MoodActivity& b) {
        // Ties in count are ordered by comparing UTF-16 units, which is not a language-aware
        // alphabetical order.
        if (a.usageCount != b.usageCount) return a.usageCount > b.usageCount;
        return a.label < b.label;
    });
    return rows;
}

// The source is worked out from the presets rather than taken from the client. If the kind already
// holds the key, the answer carries the label and source stored earlier, not the spelling passed
// in.
MoodActivity CatalogService::addMoodActivity(const std::string& userId, const std::u16string& label,
                                             const std::string& kind, bool& created) {
    const std::u16string key = searchFold(label);
    const std::string source = isPreset(label, kind) ? "preset" : "custom";
    const std::int64_t now = m_clock.nowMs();
    const StoredActivity stored =
        m_store.addActivity(userId, {kind, utf8(label), utf8(key), source}, now, created);
    // Even a newly added activity can have a count above zero, since notes may have named it
    // before it was added.
    auto usage = activityUsage(m_notes, userId);
    auto it = usage.find({kind, key});
    return {utf16(stored.label), stored.source, kind, it == usage.end() ? 0 : it->second.notes};
}

}  // namespace kiv::server
