#pragma once

// The user's lists besides notes: entities and entity categories (always written whole) and the
// mood activities (added one at a time; usage counted from the notes' moods).

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "model/json/json.h"
#include "server/catalog/catalog_store.h"
#include "server/notes/note_store.h"

namespace kiv::server {

/// A thing the user writes about (a book, a person, a project …).
struct Entity {
    std::u16string id;
    std::u16string name;
    std::u16string type;  ///< one of the shared vocabulary's entity types
    std::optional<std::u16string> categoryId;
};

/// A group the user files entities under.
struct EntityCategory {
    std::u16string id;
    std::u16string name;
    std::u16string type;
    bool isDefault = false;  ///< one of the built-in categories, as the user has not changed it
};

/// A mood activity with the number of notes whose mood names it.
struct MoodActivity {
    std::u16string label;
    std::string source;  ///< "preset" or "custom"
    std::string kind;    ///< "current" or "planned"
    int usageCount = 0;
};

class CatalogService {
public:
    /// Mood activity usage is counted over the notes read from `notes`.
    CatalogService(CatalogStore& store, NoteStore& notes, const Clock& clock);

    /// The stored entity list (empty when never written).
    std::vector<Entity> getEntities(const std::string& userId);
    /// Replaces the entity list. ApiError 422 naming the field ("entities[2].type") for wrong
    /// types or an unknown entity type; names are normalised, empty names and repeats (same key)
    /// dropped. Answers the stored list.
    std::vector<Entity> putEntities(const std::string& userId, const json::Value& list);

    /// The stored category list, or the default categories (isDefault true) for a new user.
    std::vector<EntityCategory> getCategories(const std::string& userId);
    /// Replaces the category list (422 naming the field for wrong types); unknown types become
    /// "other", repeats of an id are dropped, only the built-in ids may keep isDefault.
    std::vector<EntityCategory> putCategories(const std::string& userId, const json::Value& list);

    /// The user's activities with `usageCount` = number of notes whose mood names the activity,
    /// most used first.
    std::vector<MoodActivity> getMoodActivities(const std::string& userId);
    /// Adds an activity (no-op when the kind already has that label, compared case-insensitively)
    /// and answers it. `created` tells whether it was new.
    MoodActivity addMoodActivity(const std::string& userId, const std::u16string& label,
                                 const std::string& kind, bool& created);

private:
    CatalogStore& m_store;
    NoteStore& m_notes;
    const Clock& m_clock;
};

}  // namespace kiv::server
