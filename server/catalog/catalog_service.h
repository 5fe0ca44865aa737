#pragma once

// The user's lists besides notes: entities and entity categories (always written whole) and the
// mood activities (added one at a time; usage counted from the notes' moods).

#include <string>

#include "model/json/json.h"
#include "server/catalog/catalog_store.h"
#include "server/core/clock.h"
#include "server/notes/note_store.h"

namespace kiv::server {

class CatalogService {
public:
    /// Mood activity usage is counted over the notes read from `notes`.
    CatalogService(CatalogStore& store, NoteStore& notes, Clock clock);

    /// The stored entity list (empty when never written).
    json::Array getEntities(const std::string& userId);
    /// Replaces the entity list. ApiError 422 naming the field ("entities[2].type") for wrong
    /// types or an unknown entity type; names are normalised, empty names and repeats (same key)
    /// dropped. Answers the stored list.
    json::Array putEntities(const std::string& userId, const json::Value& list);

    /// The stored category list, or the default categories (isDefault true) for a new user.
    json::Array getCategories(const std::string& userId);
    /// Replaces the category list (422 naming the field for wrong types); unknown types become
    /// "other", repeats of an id are dropped, only the built-in ids may keep isDefault.
    json::Array putCategories(const std::string& userId, const json::Value& list);

    /// The user's activities with `usageCount` = number of notes whose mood names the activity,
    /// most used first.
    json::Array getMoodActivities(const std::string& userId);
    /// Adds an activity (no-op when the kind already has that label, compared case-insensitively)
    /// and answers it. `created` tells whether it was new.
    json::Value addMoodActivity(const std::string& userId, const std::u16string& label,
                                const std::string& kind, bool& created);

private:
    CatalogStore& m_store;
    NoteStore& m_notes;
    Clock m_clock;
};

}  // namespace kiv::server
