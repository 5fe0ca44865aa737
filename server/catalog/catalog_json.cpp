/*
 * Converts catalog entries to JSON and reads entities and categories back. Writing goes through
 * one function per item, which arrayOf applies to a whole list in order. Reading is lenient and
 * reports no error: items that are not objects are dropped, and members that are absent or of the
 * wrong type fall back to defaults.
 */
#include "server/catalog/catalog_json.h"

#include "server/http/json_io.h"

namespace kiv::server {

namespace {

// An absent member and one of another type look the same to the caller: {"id":5} yields an empty
// id, just as {} does.
std::u16string textOf(const json::Object& o, std::u16string_view key) {
    const json::Value* v = o.find(key);
    return v && v->isString() ? v->asString() : std::u16string();
}

template <typename T, typename F>
json::Array arrayOf(const std::vector<T>& items, F toJson) {
    json::Array out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(toJson(item));
    return out;
}

}  // namespace

json::Value entityToJson(const Entity& entity) {
    json::Object o;
    o.set(u"id", json::Value(entity.id));
    o.set(u"name", json::Value(entity.name));
    o.set(u"type", json::Value(entity.type));
    // Left out rather than written as null when there is no category; entitiesFromJson turns the
    // absence back into nullopt.
    if (entity.categoryId) o.set(u"categoryId", json::Value(*entity.categoryId));
    return json::Value(std::move(o));
}

json::Array entitiesToJson(const std::vector<Entity>& entities) {
    return arrayOf(entities, entityToJson);
}

json::Value categoryToJson(const EntityCategory& category) {
    json::Object o;
    o.set(u"id", json::Value(category.id));
    o.set(u"name", json::Value(category.name));
    o.set(u"type", json::Value(category.type));
    o.set(u"isDefault", json::Value(category.isDefault));
    return json::Value(std::move(o));
}

json::Array categoriesToJson(const std::vector<EntityCategory>& categories) {
    return arrayOf(categories, categoryToJson);
}

json::Value moodActivityToJson(const MoodActivity& activity) {
    json::Object o;
    o.set(u"label", json::Value(activity.label));
    o.set(u"source", json::Value(utf16(activity.source)));
    o.set(u"kind", json::Value(utf16(activity.kind)));
    o.set(u"usageCount", json::Value(activity.usageCount));
    return json::Value(std::move(o));
}

json::Array moodActivitiesToJson(const std::vector<MoodActivity>& activities) {
    return arrayOf(activities, moodActivityToJson);
}

std::vector<Entity> entitiesFromJson(const json::Array& list) {
    std::vector<Entity> out;
    for (const json::Value& item : list) {
        // A skipped item makes the result shorter than the input, so positions in the two lists
        // need not match.
        if (!item.isObject()) continue;
        const json::Object& o = item.asObject();
        Entity e{textOf(o, u"id"), textOf(o, u"name"), textOf(o, u"type"), std::nullopt};
        // Null or a number leaves the category unset, but an empty string is kept as a set value.
        if (const json::Value* c = o.find(u"categoryId"); c && c->isString())
            e.categoryId = c->asString();
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<EntityCategory> categoriesFromJson(const json::Array& list) {
    std::vector<EntityCategory> out;
    for (const json::Value& item : list) {
        if (!item.isObject()) continue;
        const json::Object& o = item.asObject();
        const json::Value* isDefault = o.find(u"isDefault");
        // Only a JSON true counts; 1 or "true" gives false. The type is tested before asBool reads
        // the value.
        out.push_back({textOf(o, u"id"), textOf(o, u"name"), textOf(o, u"type"),
                       isDefault && isDefault->isBool() && isDefault->asBool()});
    }
    return out;
}

}  // namespace kiv::server
