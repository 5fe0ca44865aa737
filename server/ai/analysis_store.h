#pragma once

// The stored AI analyses (table ai_analyses): the only place that holds their SQL.
// AnalysisStore is what another database would implement; SqliteAnalysisStore runs on either
// database of the server (SQLite, PostgreSQL). Failures of the database throw DatabaseError.

#include <cstdint>
#include <optional>
#include <string>

#include "server/db/database.h"

namespace kiv::server::ai {

/// An analysis as stored: the hash of the input it was made from and its JSON text.
struct StoredAnalysis {
    std::string inputHash;
    std::string json;
};

class AnalysisStore {
public:
    virtual ~AnalysisStore() = default;

    /// The stored analysis of the user's note, or nullopt.
    [[nodiscard]] virtual std::optional<StoredAnalysis> find(const std::string& userId,
                                                             const std::string& noteId) = 0;
    /// Stores (or replaces) the analysis of the user's note.
    virtual void put(const std::string& userId, const std::string& noteId,
                     const StoredAnalysis& analysis, std::int64_t nowMs) = 0;
    /// Forgets the analysis of the user's note (nothing when there is none).
    virtual void remove(const std::string& userId, const std::string& noteId) = 0;
};

class SqliteAnalysisStore final : public AnalysisStore {
public:
    explicit SqliteAnalysisStore(Database& db) : m_db(db) {}

    std::optional<StoredAnalysis> find(const std::string& userId,
                                       const std::string& noteId) override;
    void put(const std::string& userId, const std::string& noteId, const StoredAnalysis& analysis,
             std::int64_t nowMs) override;
    void remove(const std::string& userId, const std::string& noteId) override;

private:
    Database& m_db;
};

}  // namespace kiv::server::ai
