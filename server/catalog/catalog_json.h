#pragma once

// The catalogue's JSON forms: the wire records the routes answer, which are also the form the
// entity and category lists are stored in.

#include <vector>

#include "model/json/json.h"
#include "server/catalog/catalog_service.h"

namespace kiv::server {

/// {id, name, type, categoryId?}.
[[nodiscard]] json::Value entityToJson(const Entity& entity);
[[nodiscard]] json::Array entitiesToJson(const std::vector<Entity>& entities);
/// {id, name, type, isDefault}.
[[nodiscard]] json::Value categoryToJson(const EntityCategory& category);
[[nodiscard]] json::Array categoriesToJson(const std::vector<EntityCategory>& categories);
/// {label, source, kind, usageCount}.
[[nodiscard]] json::Value moodActivityToJson(const MoodActivity& activity);
[[nodiscard]] json::Array moodActivitiesToJson(const std::vector<MoodActivity>& activities);

/// A stored list read back; items that are not objects are passed over, missing texts read as
/// empty.
[[nodiscard]] std::vector<Entity> entitiesFromJson(const json::Array& list);
[[nodiscard]] std::vector<EntityCategory> categoriesFromJson(const json::Array& list);

}  // namespace kiv::server
