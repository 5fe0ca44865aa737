#pragma once

// The stored notifications (table notifications): the only place that holds their SQL.
// NotificationStore is what another database would implement; SqliteNotificationStore runs on
// either database of the server (SQLite, PostgreSQL). Texts are UTF-8; failures of the database
// throw DatabaseError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/db/database.h"

namespace kiv::server {

/// A stored notification.
struct NotificationRecord {
    std::string id;
    std::string kind;
    std::string status;  ///< "delivered", "unread", "read" or "dismissed"
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> dataJson;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
};

/// A notification to store with status "delivered".
struct NewNotification {
    std::string id;
    std::string kind;
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> dataJson;
    std::optional<std::string> dedupeKey;  ///< at most one notification per user and key
};

class NotificationStore {
public:
    virtual ~NotificationStore() = default;

    /// Stores `notification` for the user and answers the record; nullopt (nothing stored) when
    /// the user already has one with its dedupe key.
    virtual std::optional<NotificationRecord> insert(const std::string& userId,
                                                     const NewNotification& notification,
                                                     std::int64_t nowMs) = 0;
    /// The user's notification `id`, or nullopt.
    [[nodiscard]] virtual std::optional<NotificationRecord> find(const std::string& userId,
                                                                 const std::string& id) = 0;
    /// Up to `limit` of the user's notifications whose status is one of `statuses` (all when
    /// empty), newest first (ties by id, descending).
    [[nodiscard]] virtual std::vector<NotificationRecord> list(
        const std::string& userId, const std::vector<std::string>& statuses, int limit) = 0;
    /// Sets the status of the user's notification `id` and answers the record; nullopt when the
    /// user has no such one.
    virtual std::optional<NotificationRecord> setStatus(const std::string& userId,
                                                        const std::string& id,
                                                        const std::string& status,
                                                        std::int64_t nowMs) = 0;
};

class SqliteNotificationStore final : public NotificationStore {
public:
    explicit SqliteNotificationStore(Database& db) : m_db(db) {}

    std::optional<NotificationRecord> insert(const std::string& userId,
                                             const NewNotification& notification,
                                             std::int64_t nowMs) override;
    std::optional<NotificationRecord> find(const std::string& userId,
                                           const std::string& id) override;
    std::vector<NotificationRecord> list(const std::string& userId,
                                         const std::vector<std::string>& statuses,
                                         int limit) override;
    std::optional<NotificationRecord> setStatus(const std::string& userId, const std::string& id,
                                                const std::string& status,
                                                std::int64_t nowMs) override;

private:
    Database& m_db;
};

}  // namespace kiv::server
