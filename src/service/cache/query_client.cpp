/*
 * Keeps one shared entry per key hash and copies its state into the handles that observe it.
 * Watching, showing, reconnecting and window activation all pass through startFetch, which joins a
 * running fetch, parks the request while offline, or starts runFetch. Each fetch takes a new
 * generation number; cancelling or removing the entry raises it, so a late result is recognised
 * and discarded. Callers of fetchQuery sleep on the entry's waiters and read the outcome from the
 * entry once woken. An entry without observers is removed by a timer.
 */
#include "service/cache/query_client.h"

#include "service/http/api_error.h"

#include <QJsonDocument>

namespace kiv::service {

// The state behind one key. `status` and `fetching` are independent: a refetch keeps the old
// status and data visible while it runs, and a failed one keeps the data beside the error.
struct QueryClient::Entry {
    QJsonArray key;
    QString hash;
    QueryFn fetch;
    QueryPolicy policy;
    std::optional<QJsonValue> data;
    std::exception_ptr error;
    QString errorText;
    QString status = QStringLiteral("pending");
    bool fetching = false;
    // Set when a fetch was asked for offline; setOnline starts it later.
    bool waitingForNetwork = false;
    qint64 updatedAt = 0;
    // Names the fetch that may write to this entry. A coroutine that finds another number after a
    // suspension must leave the entry alone.
    std::uint64_t generation = 0;
    std::unique_ptr<AbortController> abort;
    std::vector<Wake> waiters;
    std::vector<Query*> observers;
    // Stops the pending removal timer; empty when none is set.
    std::function<void()> cancelGc;
};

Query::Query(QueryClient* client, QJsonArray key, QString hash)
    : m_client(client), m_key(std::move(key)), m_hash(std::move(hash)) {}

// The client clears `m_client` when it is destroyed first, so a handle may outlive it.
Query::~Query() {
    if (m_client) m_client->release(this);
}

void Query::shown() {
    if (!m_client) return;
    const auto it = m_client->m_entries.find(m_hash);
    if (it == m_client->m_entries.end()) return;
    const auto& entry = it->second;
    if (entry->policy.enabled && (entry->policy.alwaysRefetchOnShow || m_client->isStale(*entry))) {
        m_client->startFetch(entry);
    }
}

void Query::refetch() {
    if (!m_client) return;
    const auto it = m_client->m_entries.find(m_hash);
    if (it != m_client->m_entries.end()) m_client->startFetch(it->second);
}

QueryClient::QueryClient(Scheduler& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

QueryClient::~QueryClient() {
    for (auto& [hash, entry] : m_entries) {
        for (Query* q : entry->observers) q->m_client = nullptr;
        entry->observers.clear();
        if (entry->cancelGc) entry->cancelGc();
        // A fetch resumed by the cancellation sees it is no longer current and ends at once.
        ++entry->generation;
        // The state is settled before the abort and the wakes, since either may resume a coroutine
        // that looks at it.
        entry->fetching = false;
        if (entry->abort) entry->abort->abort();
        for (const Wake& w : std::exchange(entry->waiters, {})) w.fire();
    }
}

QString QueryClient::hashOf(const QJsonArray& key) {
    // QJsonObject keeps its members sorted, so records compare whatever their member order.
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

// An empty prefix matches every key, which clear() relies on.
bool QueryClient::startsWith(const QJsonArray& key, const QJsonArray& prefix) {
    if (prefix.size() > key.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (key[i] != prefix[i]) return false;
    }
    return true;
}

std::shared_ptr<QueryClient::Entry> QueryClient::ensure(const QJsonArray& key) {
    const QString hash = hashOf(key);
    auto& slot = m_entries[hash];
    if (!slot) {
        slot = std::make_shared<Entry>();
        slot->key = key;
        slot->hash = hash;
    }
    return slot;
}

// With a stale time of 30000, data stored at 1000 is fresh until 30999 and stale from 31000. A
// stale time of 0 makes data stale at once.
bool QueryClient::isStale(const Entry& entry) const {
    return !entry.data || m_clock.nowMs() - entry.updatedAt >= entry.policy.staleTimeMs;
}

// The newest caller's fetch function and policy replace those of the entry, for all its handles.
Query* QueryClient::watch(const QJsonArray& key, QueryFn fetch, QueryPolicy policy) {
    auto entry = ensure(key);
    entry->fetch = std::move(fetch);
    entry->policy = policy;
    // The entry is in use again, so its pending removal is called off.
    if (entry->cancelGc) std::exchange(entry->cancelGc, {})();
    auto* query = new Query(this, key, entry->hash);
    entry->observers.push_back(query);
    // Gives the new handle the cached data before any fetch starts.
    publish(*entry);
    if (policy.enabled && isStale(*entry)) startFetch(entry);
    return query;
}

QCoro::Task<QJsonValue> QueryClient::fetchQuery(QJsonArray key, QueryFn fetch, QueryPolicy policy,
                                                AbortSignal signal) {
    signal.throwIfAborted();
    auto entry = ensure(key);
    entry->fetch = std::move(fetch);
    entry->policy = policy;
    // A fetch alone does not count as a user, so without handles the removal time starts here.
    if (entry->observers.empty()) scheduleGc(entry);
    startFetch(entry);
    // Offline the fetch waits for the network; the caller waits for the fetch, not for the
    // data cached before.
    if (entry->fetching || entry->waitingForNetwork) {
        const Wake wake;
        entry->waiters.push_back(wake);
        // Fires only this caller's wake, so other waiters and the fetch itself continue.
        const auto subscription = signal.onAbort([wake] { wake.fire(true); });
        co_await wake;
        if (wake.cancelled()) throw CancelledError();
    }
    if (entry->status == QLatin1String("error") && entry->error)
        std::rethrow_exception(entry->error);
    // Woken by a cancellation or removal with nothing cached, the caller has no result to return.
    if (!entry->data) throw CancelledError();
    co_return QJsonValue(*entry->data);
}

std::optional<QJsonValue> QueryClient::getQueryData(const QJsonArray& key) const {
    const auto it = m_entries.find(hashOf(key));
    if (it == m_entries.end()) return std::nullopt;
    return it->second->data;
}

bool QueryClient::hasQuery(const QJsonArray& key) const {
    return m_entries.count(hashOf(key)) > 0;
}

// Counts as a successful fetch: the data is fresh from now and an earlier error is cleared. A
// fetch already running is not stopped and replaces this value if it succeeds, unless
// cancelQueries came first.
void QueryClient::setQueryData(const QJsonArray& key, const QJsonValue& data) {
    auto entry = ensure(key);
    entry->data = data;
    entry->status = QStringLiteral("success");
    entry->error = nullptr;
    entry->errorText.clear();
    entry->updatedAt = m_clock.nowMs();
    if (entry->observers.empty()) scheduleGc(entry);
    publish(*entry);
}

void QueryClient::updateQueryData(const QJsonArray& key,
                                  const std::function<QJsonValue(const QJsonValue&)>& edit) {
    const auto it = m_entries.find(hashOf(key));
    if (it == m_entries.end() || !it->second->data) return;
    // `updatedAt` stays, so a local edit does not postpone the next refetch.
    it->second->data = edit(*it->second->data);
    publish(*it->second);
}

void QueryClient::removeEntry(const QString& hash) {
    const auto it = m_entries.find(hash);
    if (it == m_entries.end()) return;
    // Holds the entry alive after the erase, for the steps below.
    const auto entry = it->second;
    m_entries.erase(it);
    if (entry->cancelGc) std::exchange(entry->cancelGc, {})();
    ++entry->generation;
    if (entry->abort) entry->abort->abort();
    entry->fetching = false;
    for (const Wake& w : std::exchange(entry->waiters, {})) w.fire();
    // Views still holding a handle see the query empty again; they refetch when shown.
    for (Query* q : entry->observers) {
        q->m_data = QJsonValue();
        q->m_status = QStringLiteral("pending");
        q->m_error.clear();
        q->m_fetching = false;
        Q_EMIT q->changed();
    }
    // Handles find their entry by hash, so a fresh one without data takes over the observers,
    // fetch function and policy. Without it shown() and refetch() would find nothing.
    if (!entry->observers.empty()) {
        auto fresh = ensure(entry->key);
        fresh->fetch = entry->fetch;
        fresh->policy = entry->policy;
        fresh->observers = entry->observers;
    }
}

void QueryClient::removeQueries(const QJsonArray& prefix, bool exact) {
    if (exact) {
        removeEntry(hashOf(prefix));
        return;
    }
    // Hashes are collected first because removeEntry erases from the map and may insert a
    // replacement.
    std::vector<QString> doomed;
    for (const auto& [hash, entry] : m_entries) {
        if (startsWith(entry->key, prefix)) doomed.push_back(hash);
    }
    for (const QString& hash : doomed) removeEntry(hash);
}

void QueryClient::cancelQueries(const QJsonArray& prefix, bool exact) {
    for (const auto& [hash, entry] : m_entries) {
        if (!(exact ? entry->key == prefix : startsWith(entry->key, prefix))) continue;
        // Nothing is running yet, so there is no signal to abort; only the request is dropped and
        // its callers woken.
        if (entry->waitingForNetwork) {
            entry->waitingForNetwork = false;
            for (const Wake& w : std::exchange(entry->waiters, {})) w.fire();
        }
        if (!entry->fetching) continue;
        ++entry->generation;
        entry->fetching = false;
        if (entry->abort) entry->abort->abort();
        for (const Wake& w : std::exchange(entry->waiters, {})) w.fire();
        publish(*entry);
    }
}

void QueryClient::clear() {
    removeQueries(QJsonArray());
}

void QueryClient::windowActivated() {
    // Collected first because startFetch emits changed(), and a connected slot may add or remove
    // entries during the loop.
    std::vector<std::shared_ptr<Entry>> due;
    for (const auto& [hash, entry] : m_entries) {
        if (!entry->observers.empty() && entry->policy.enabled &&
            entry->policy.refetchOnWindowActivation && isStale(*entry)) {
            due.push_back(entry);
        }
    }
    for (const auto& entry : due) startFetch(entry);
}

void QueryClient::setOnline(bool online) {
    if (online == m_online) return;
    m_online = online;
    if (!online) return;
    std::vector<std::shared_ptr<Entry>> due;
    for (const auto& [hash, entry] : m_entries) {
        // A parked request runs even without handles or when the policy is disabled, because it
        // was asked for explicitly.
        if (entry->waitingForNetwork || (!entry->observers.empty() && entry->policy.enabled &&
                                         entry->policy.refetchOnReconnect && isStale(*entry))) {
            due.push_back(entry);
        }
    }
    for (const auto& entry : due) startFetch(entry);
}

void QueryClient::startFetch(const std::shared_ptr<Entry>& entry) {
    // Callers during a running fetch share it. An entry made by setQueryData alone has no fetch
    // function and is left as it is.
    if (entry->fetching || !entry->fetch) return;
    if (!m_online) {
        entry->waitingForNetwork = true;
        return;
    }
    entry->waitingForNetwork = false;
    runFetch(entry);
}

bool QueryClient::isRetryable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiClientError& e) {
        const int s = e.statusCode();
        return s != 400 && s != 401 && s != 403 && s != 404 && s != 422;
    } catch (const CancelledError&) {
        return false;
    } catch (...) {
        return true;
    }
}

// Takes the shared pointer by value so the entry survives the suspensions even if it leaves the
// map.
QCoro::Task<> QueryClient::runFetch(std::shared_ptr<Entry> entry) {
    entry->fetching = true;
    const std::uint64_t generation = ++entry->generation;
    entry->abort = std::make_unique<AbortController>();
    const AbortSignal signal = entry->abort->signal();
    publish(*entry);
    const auto current = [entry, generation] { return entry->generation == generation; };
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::exception_ptr failure;
        std::optional<QJsonValue> result;
        try {
            result = co_await entry->fetch(signal);
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before any member of the client is used: its destructor also raises the
        // generation, so a fetch resumed after that ends here.
        if (!current()) co_return;
        if (!failure) {
            entry->data = *result;
            entry->status = QStringLiteral("success");
            entry->error = nullptr;
            entry->errorText.clear();
            entry->updatedAt = m_clock.nowMs();
            break;
        }
        // A 503 on the first attempt waits 1000 ms and tries once more; a second 503 is stored as
        // the error. A 404 is stored at once.
        if (attempt == 0 && entry->policy.retry && isRetryable(failure)) {
            bool cancelled = false;
            try {
                // The signal cuts the pause short when the query is cancelled or removed.
                co_await sleep(m_clock, 1000, signal);
            } catch (...) {
                cancelled = true;
            }
            if (cancelled || !current()) co_return;
            continue;
        }
        entry->status = QStringLiteral("error");
        entry->error = failure;
        entry->errorText = errorMessageOr(failure, QString());
        break;
    }
    entry->fetching = false;
    publish(*entry);
    // Waiters wake last, when the entry already holds the outcome they read.
    for (const Wake& w : std::exchange(entry->waiters, {})) w.fire();
}

// Uses the same `fetching` flag, generation and abort controller as runFetch, so the two exclude
// each other and cancelQueries stops either.
QCoro::Task<> QueryClient::fetchMore(QJsonArray key, ExtendFn extend) {
    const auto it = m_entries.find(hashOf(key));
    if (it == m_entries.end() || !m_online) co_return;
    const std::shared_ptr<Entry> entry = it->second;
    if (!entry->data || entry->fetching || entry->waitingForNetwork) co_return;
    entry->fetching = true;
    const std::uint64_t generation = ++entry->generation;
    entry->abort = std::make_unique<AbortController>();
    const AbortSignal signal = entry->abort->signal();
    const QJsonValue current = *entry->data;
    publish(*entry);
    std::exception_ptr failure;
    QJsonValue result;
    try {
        result = co_await extend(current, signal);
    } catch (...) {
        failure = std::current_exception();
    }
    // Removed, cancelled or cleared meanwhile: the result belongs to data that is gone.
    if (entry->generation != generation) co_return;
    // `updatedAt` stays: the pages loaded earlier are no fresher for the added one. A failure goes
    // only to the caller, not into the entry's status.
    if (!failure) entry->data = result;
    entry->fetching = false;
    publish(*entry);
    for (const Wake& w : std::exchange(entry->waiters, {})) w.fire();
    if (failure) std::rethrow_exception(failure);
}

void WriteTurn::release() {
    // Emptying the member first makes a second release, or the destructor after an early one, do
    // nothing.
    const auto queue = std::exchange(m_queue, {});
    if (!queue) return;
    if (queue->waiting.empty()) {
        queue->busy = false;
        return;
    }
    // The turn passes straight to the next write; the list stays busy.
    const Wake next = queue->waiting.front();
    // Removed before it is fired, because the resumed write may finish and release the next turn
    // within that call.
    queue->waiting.pop_front();
    next.fire();
}

// With writes A, B and C, A marks the queue busy, and B and C line up. A's release wakes B, B's
// wakes C, and C finds nobody waiting and clears the flag.
QCoro::Task<WriteTurn> QueryClient::awaitWriteTurn(QJsonArray key) {
    auto& slot = m_writeQueues[hashOf(key)];
    if (!slot) slot = std::make_shared<detail::WriteQueue>();
    // The turn shares ownership of the queue, so it can be released after the client is gone.
    const std::shared_ptr<detail::WriteQueue> queue = slot;
    if (queue->busy) {
        const Wake turn;
        queue->waiting.push_back(turn);
        co_await turn;
    } else {
        queue->busy = true;
    }
    co_return WriteTurn(queue);
}

void QueryClient::publish(const Entry& entry) {
    for (Query* q : entry.observers) {
        q->m_data = entry.data.value_or(QJsonValue());
        q->m_status = entry.status;
        q->m_error = entry.errorText;
        q->m_fetching = entry.fetching;
        Q_EMIT q->changed();
    }
}

void QueryClient::release(Query* query) {
    const auto it = m_entries.find(query->m_hash);
    if (it == m_entries.end()) return;
    auto entry = it->second;
    std::erase(entry->observers, query);
    if (entry->observers.empty()) scheduleGc(entry);
}

// Restarts the removal time on each call. The timer holds only a weak pointer, so it does not keep
// a removed entry alive.
void QueryClient::scheduleGc(const std::shared_ptr<Entry>& entry) {
    if (entry->cancelGc) entry->cancelGc();
    const QString hash = entry->hash;
    std::weak_ptr<Entry> weak = entry;
    entry->cancelGc = later(m_clock, entry->policy.gcTimeMs, [this, hash, weak] {
        const auto alive = weak.lock();
        if (!alive || !alive->observers.empty()) return;
        // The timer has fired, so removeEntry must not try to cancel it.
        alive->cancelGc = {};
        const auto it = m_entries.find(hash);
        // The key may have been removed and created again meanwhile; only the entry this timer was
        // set for is dropped.
        if (it != m_entries.end() && it->second == alive) removeEntry(hash);
    });
}

}  // namespace kiv::service
