#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QVariant>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/core/clock.h"
#endif

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace kiv::service {

/// How one query is kept and fetched again. The defaults are the cache's default policy.
struct QueryPolicy {
    qint64 staleTimeMs = 30000;  // fresh this long after a fetch
    qint64 gcTimeMs = 300000;    // kept this long after its last user is gone
    bool retry = true;           // one retry after 1 s, except 400/401/403/404/422
    bool enabled = true;         // disabled queries run only when asked
    bool refetchOnWindowActivation = true;
    bool refetchOnReconnect = true;
    bool alwaysRefetchOnShow = false;  // fetched again each time a view shows it, fresh or not
};

using QueryFn = std::function<QCoro::Task<QJsonValue>(AbortSignal)>;
/// Makes the next data of a query from its current data (the next page of a paged list).
using ExtendFn = std::function<QCoro::Task<QJsonValue>(QJsonValue current, AbortSignal)>;

class QueryClient;

namespace detail {
struct WriteQueue {
    bool busy = false;
    std::deque<Wake> waiting;
};
}  // namespace detail

/// The turn of one write of a list that the service stores whole (see
/// QueryClient::awaitWriteTurn). The next write of the same list starts when it is destroyed.
class WriteTurn {
public:
    WriteTurn() = default;
    explicit WriteTurn(std::shared_ptr<detail::WriteQueue> queue) : m_queue(std::move(queue)) {}
    WriteTurn(WriteTurn&& other) noexcept : m_queue(std::exchange(other.m_queue, {})) {}
    WriteTurn& operator=(WriteTurn&& other) noexcept {
        if (this != &other) {
            release();
            m_queue = std::exchange(other.m_queue, {});
        }
        return *this;
    }
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;
    ~WriteTurn() { release(); }
    /// Ends the turn early.
    void release();

private:
    std::shared_ptr<detail::WriteQueue> m_queue;
};

/// What a view binds to: the data, the status ("pending", "success", "error"), the last error's
/// message and whether a fetch runs. Destroying it releases the query (kept for its gc time).
class Query final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant data READ data NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool fetching READ fetching NOTIFY changed)
public:
    ~Query() override;
    [[nodiscard]] QVariant data() const { return m_data.toVariant(); }
    [[nodiscard]] const QJsonValue& json() const { return m_data; }
    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool fetching() const { return m_fetching; }
    [[nodiscard]] const QJsonArray& key() const { return m_key; }
    /// A view that uses the query is shown: fetch again when not fresh (or always, per policy).
    Q_INVOKABLE void shown();
    /// Fetches again now.
    Q_INVOKABLE void refetch();

Q_SIGNALS:
    void changed();

private:
    friend class QueryClient;
    Query(QueryClient* client, QJsonArray key, QString hash);
    QueryClient* m_client;
    QJsonArray m_key;
    QString m_hash;
    QJsonValue m_data;
    QString m_status = QStringLiteral("pending");
    QString m_error;
    bool m_fetching = false;
};

/// The server-state cache: one per application window, owning every piece of server data under
/// its key. Keys are JSON lists; an operation given a prefix applies to every key that begins
/// with it unless it is exact.
class QueryClient final : public QObject {
    Q_OBJECT
public:
    explicit QueryClient(Scheduler& clock = SystemScheduler::instance(), QObject* parent = nullptr);
    ~QueryClient() override;

    /// A handle on the query under `key`, created when missing; starts a fetch when enabled and
    /// not fresh. The caller owns the handle.
    Query* watch(const QJsonArray& key, QueryFn fetch, QueryPolicy policy = {});
    /// Fetches now (sharing a fetch under way) and returns the data; fails with the last error.
    /// While the network is away it waits for it to come back, as every query does. Firing
    /// `signal` ends this caller's wait with CancelledError (the shared fetch goes on).
    QCoro::Task<QJsonValue> fetchQuery(QJsonArray key, QueryFn fetch, QueryPolicy policy = {},
                                       AbortSignal signal = {});
    /// Extends the data of the query under `key` (the next page of a paged list) as one of the
    /// query's fetches: `extend` gets the current data and a signal that fires when the query is
    /// cancelled or removed, and its result replaces the data unless the query changed
    /// meanwhile. Nothing happens when no data is cached, the network is away, or a fetch of the
    /// query is under way (so it never runs twice at once and never races a refetch, which in
    /// turn is not started while it runs). Fails as `extend` does, the data staying as it was.
    QCoro::Task<> fetchMore(QJsonArray key, ExtendFn extend);
    /// Waits until every write of the list under `key` begun earlier with this function has
    /// ended (first come, first served) and gives this write its turn, held until the returned
    /// value is destroyed. Lists that are written whole must be written one at a time, or an
    /// older list may reach the service last and drop what a newer one added.
    QCoro::Task<WriteTurn> awaitWriteTurn(QJsonArray key);

    [[nodiscard]] std::optional<QJsonValue> getQueryData(const QJsonArray& key) const;
    void setQueryData(const QJsonArray& key, const QJsonValue& data);
    /// Edits cached data in place; no entry or no data: nothing happens.
    void updateQueryData(const QJsonArray& key,
                         const std::function<QJsonValue(const QJsonValue&)>& edit);
    /// Drops the queries under `prefix` (only the one under that key when `exact`). Views holding
    /// a handle see it empty again. O(queries) for a prefix, O(log queries) when exact.
    void removeQueries(const QJsonArray& prefix, bool exact = false);
    void cancelQueries(const QJsonArray& prefix, bool exact = false);
    /// Drops every query.
    void clear();
    [[nodiscard]] bool hasQuery(const QJsonArray& key) const;

    /// The window became visible again: stale queries in use fetch again.
    void windowActivated();
    /// The network went away or came back. While offline, fetches wait; when it comes back they
    /// run, and stale queries in use fetch again. Repeating the current state does nothing.
    void setOnline(bool online);
    [[nodiscard]] bool online() const { return m_online; }

    /// Whether a failure is retried under the default policy.
    static bool isRetryable(const std::exception_ptr& error);

private:
    friend class Query;
    struct Entry;
    static QString hashOf(const QJsonArray& key);
    static bool startsWith(const QJsonArray& key, const QJsonArray& prefix);
    std::shared_ptr<Entry> ensure(const QJsonArray& key);
    void startFetch(const std::shared_ptr<Entry>& entry);
    QCoro::Task<> runFetch(std::shared_ptr<Entry> entry);
    void publish(const Entry& entry);
    void release(Query* query);
    void scheduleGc(const std::shared_ptr<Entry>& entry);
    [[nodiscard]] bool isStale(const Entry& entry) const;
    void removeEntry(const QString& hash);

    Scheduler& m_clock;
    std::map<QString, std::shared_ptr<Entry>> m_entries;
    std::map<QString, std::shared_ptr<detail::WriteQueue>> m_writeQueues;
    bool m_online = true;
};

}  // namespace kiv::service
