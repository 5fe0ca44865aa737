#pragma once

// The user's lists (tables user_lists, mood_activities): the only place that holds their SQL.
// CatalogStore is what another database would implement; SqliteCatalogStore runs on either database
// of the server (SQLite, PostgreSQL). Texts are UTF-8; failures of the database throw
// DatabaseError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/db/database.h"

namespace kiv::server {

/// A mood activity the user added.
struct StoredActivity {
    std::string kind;  ///< "current" or "planned"
    std::string label;
    std::string labelKey;  ///< the folded label; unique per user and kind
    std::string source;    ///< "preset" or "custom"
};

class CatalogStore {
public:
    virtual ~CatalogStore() = default;

    /// The JSON text of the user's list `kind` ("entities", "categories"), or nullopt when it
    /// was never written.
    [[nodiscard]] virtual std::optional<std::string> list(const std::string& userId,
                                                          const std::string& kind) = 0;
    /// Replaces the user's list `kind` with `jsonText`.
    virtual void putList(const std::string& userId, const std::string& kind,
                         const std::string& jsonText, std::int64_t nowMs) = 0;

    /// The user's mood activities, in no particular order.
    [[nodiscard]] virtual std::vector<StoredActivity> activities(const std::string& userId) = 0;
    /// Adds `activity` unless the user has one of its kind and key; answers the stored one and
    /// whether it was added.
    virtual StoredActivity addActivity(const std::string& userId, const StoredActivity& activity,
                                       std::int64_t nowMs, bool& created) = 0;
};

class SqliteCatalogStore final : public CatalogStore {
public:
    explicit SqliteCatalogStore(Database& db) : m_db(db) {}

    std::optional<std::string> list(const std::string& userId, const std::string& kind) override;
    void putList(const std::string& userId, const std::string& kind, const std::string& jsonText,
                 std::int64_t nowMs) override;
    std::vector<StoredActivity> activities(const std::string& userId) override;
    StoredActivity addActivity(const std::string& userId, const StoredActivity& activity,
                               std::int64_t nowMs, bool& created) override;

private:
    Database& m_db;
};

}  // namespace kiv::server
