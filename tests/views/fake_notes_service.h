/*
 * Answers requests out of maps and lists held in memory, so views can be driven without a network.
 * A request that gets past the network switch is logged first, then possibly parked, then possibly
 * answered with a queued failure, and only after that routed to the code that reads or changes the
 * stored data. Tests steer this through the public fields and judge the outcome by the log and the
 * stored data. Since a parked request is logged on arrival but applied on release, the log can
 * show a save that the notes do not reflect yet.
 */
#pragma once

// An in-memory notes service behind a Transport: the storage session, the note list, single
// notes with their versions, the profile and token renewal. Saves can be held back until the
// test lets them through, and any route can be made to fail.

#include "service/http/api_error.h"
#include "service/http/fetch_json.h"
#include "service/http/transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <set>

namespace kiv::views::testing {

struct StoredNote {
    QString title;
    QString content;
    // A PUT to an existing note must carry exactly this number. After a save turns 1 into 2, a
    // client still sending 1 gets a 409.
    double version = 1;
    // Compared as text when the list is sorted, so the stamps need one fixed-width form for
    // newest-first order to hold.
    QString updatedAt;
    // Sent in list summaries but left out of the single-note answer; a PUT does not change it,
    // even when the saved content has entities of its own.
    QJsonArray entities;
    QJsonValue mood;
};

class FakeNotesService final : public service::Transport {
public:
    // A request as it arrived. The body is an empty object when the request had none or it was not
    // a JSON object.
    struct Seen {
        QByteArray method;
        QString path;
        QJsonObject body;
        QString query;
    };

    std::map<QString, StoredNote> notes;
    /// The lists kept whole by the service, as stored.
    QJsonArray entities;
    QJsonArray categories;
    QJsonArray activities;
    // In order of arrival. Held and failed requests are in here; those refused by networkDown are
    // not.
    std::vector<Seen> seen;
    // Switching this off does not free the saves already parked; they still need releaseSave().
    bool holdSaves = false;
    /// Further routes ("PATCH /auth/me/settings", "GET /notes") held back like the saves.
    std::set<QString> holdRoutes;
    bool networkDown = false;
    bool storageConnected = true;
    /// Status to answer the next request of a route with ("PUT /notes", "GET /auth/session", ...).
    std::map<QString, std::deque<int>> failures;
    // Counts accepted saves and becomes the seconds of their updatedAt, so the stamps are real
    // times for the first 59 saves.
    int clockTick = 0;
    /// The AI family: the analysis answered to POST /ai/analyze and the matches of /ai/similar.
    QJsonObject analysis{{"summary", "Кратко о заметке"}, {"keywords", QJsonArray{"вечер"}}};
    // Returned as it is, whatever limit or excluded note the request names; filtering is up to the
    // client.
    QJsonArray similarMatches;
    /// The signed-in user's settings as the service holds them (PATCH /auth/me/settings merges).
    QJsonObject settings;
    /// Notes a page when the list is asked with a limit; 0: every note on one page.
    bool pageByLimit = false;

    /// Number of requests of `method` whose path starts with `prefix`.
    int count(const QByteArray& method, const QString& prefix) const {
        // The prefix decides what is counted: "/notes/" leaves out the list route, while "/notes"
        // takes in both the list and the single notes.
        int n = 0;
        for (const auto& s : seen) n += (s.method == method && s.path.startsWith(prefix)) ? 1 : 0;
        return n;
    }
    // Requests parked through holdRoutes are counted too, not just saves.
    [[nodiscard]] int heldSaves() const { return static_cast<int>(m_held.size()); }
    /// Lets the oldest held save through.
    void releaseSave() {
        if (m_held.empty()) return;
        // The entry leaves the queue before it fires, so the queue is already correct whatever the
        // resumed request does next.
        Wake w = m_held.front();
        m_held.pop_front();
        w.fire();
    }

    // Taking the request by value keeps it in the coroutine's frame, so its method can still be
    // read after a hold.
    QCoro::Task<service::Response> send(service::Request request) override {
        // Thrown inside the coroutine, so the caller meets the exception when awaiting the task.
        // Nothing has been logged at this point.
        if (networkDown) throw service::TransportError(QStringLiteral("network is down"));
        const QUrl url(request.url);
        const QString path = url.path();
        QJsonObject body;
        if (request.body) body = QJsonDocument::fromJson(*request.body).object();
        seen.push_back({request.method, path, body, url.query(QUrl::FullyDecoded)});
        // All single notes share one key: a PUT to /notes/note-aaaa0001 becomes "PUT /notes/",
        // with the closing slash and no id. Other paths are used whole, and the query is not part
        // of the key.
        const QString route =
            QString::fromLatin1(request.method) + ' ' +
            (path.startsWith(QLatin1String("/notes/")) ? QStringLiteral("/notes/") : path);
        if ((request.method == "PUT" && path.startsWith(QLatin1String("/notes/")) && holdSaves) ||
            holdRoutes.count(route)) {
            // The queue gets a copy while this coroutine awaits the local object, so firing the
            // copy has to wake the original.
            Wake wake;
            m_held.push_back(wake);
            co_await wake;
        }
        // Looked up after the hold, so a failure queued while a request is parked still hits it.
        // Each failure uses up one status: {503} fails one request and lets the next through. The
        // stored data stays untouched.
        if (auto it = failures.find(route); it != failures.end() && !it->second.empty()) {
            const int status = it->second.front();
            it->second.pop_front();
            co_return reply(
                status,
                QJsonObject{{"message", status == 401 ? "Unauthorized" : "Service unavailable"},
                            {"error", status == 401 ? "unauthorized" : "unavailable"}});
        }
        // Runs after the hold, so the version check sees the notes as they are at release, not at
        // arrival.
        co_return handle(request.method, path, QUrlQuery(url), body);
    }

private:
    static service::Response reply(int status, const QJsonValue& body) {
        service::Response r;
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body =
            std::make_shared<service::BufferedBody>(QList<QByteArray>{service::jsonBody(body)});
        return r;
    }

    // The id comes from the map key, as StoredNote has none. No creation time is stored, so
    // updatedAt serves for both dates.
    QJsonObject record(const QString& id, const StoredNote& n) const {
        return {{"id", id},
                {"title", n.title},
                {"content", n.content},
                {"version", n.version},
                {"updatedAt", n.updatedAt},
                {"createdAt", n.updatedAt}};
    }

    // Objects are merged key by key at every depth; any other value, arrays and null included,
    // replaces the old one. {"a":{"x":1,"y":2}} patched with {"a":{"y":3}} gives
    // {"a":{"x":1,"y":3}}.
    static QJsonObject merged(QJsonObject base, const QJsonObject& patch) {
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            if (it->isObject() && base.value(it.key()).isObject())
                base.insert(it.key(), merged(base.value(it.key()).toObject(), it->toObject()));
            else
                base.insert(it.key(), *it);
        }
        return base;
    }

    QJsonObject me() const {
        return {{"id", "u1"}, {"email", "u1@example.com"}, {"settings", settings}};
    }

    service::Response handle(const QByteArray& method, const QString& path, const QUrlQuery& query,
                             const QJsonObject& body) {
        if (path == QLatin1String("/auth/session"))
            return reply(200,
                         QJsonObject{{"authenticated", storageConnected}, {"storageMode", "s3"}});
        if (path == QLatin1String("/notes") && method == "GET") {
            // Only titles are searched, ignoring case.
            const QString search = query.queryItemValue("search", QUrl::FullyDecoded).toLower();
            std::vector<std::pair<QString, QString>> order;
            for (const auto& [id, n] : notes)
                if (search.isEmpty() || n.title.toLower().contains(search))
                    order.push_back({n.updatedAt, id});
            // Sorting through reverse iterators puts the latest updatedAt first; equal stamps are
            // ordered by the greater id.
            std::sort(order.rbegin(), order.rend());
            // The cursor is the index of the page's first note.
            const int start = query.queryItemValue("cursor").toInt();
            // With five notes and a limit of 2, the pages start at 0, 2 and 4. The last has
            // hasMore false and a null cursor, because 4 + 2 is not below 5. A missing cursor
            // reads as 0.
            const int limit = pageByLimit && query.hasQueryItem("limit")
                                  ? query.queryItemValue("limit").toInt()
                                  : int(order.size());
            QJsonArray list;
            for (int i = start; i < int(order.size()) && i < start + limit; ++i) {
                const auto& [at, id] = order[std::size_t(i)];
                const StoredNote& n = notes.at(id);
                QJsonObject summary{{"id", id},
                                    {"title", n.title},
                                    {"updatedAt", n.updatedAt},
                                    {"version", n.version}};
                if (!n.entities.isEmpty()) summary.insert("entities", n.entities);
                if (n.mood.isObject()) summary.insert("mood", n.mood);
                list.append(summary);
            }
            const bool more = start + limit < int(order.size());
            return reply(
                200, QJsonObject{{"notes", list},
                                 {"hasMore", more},
                                 {"nextCursor", more ? QJsonValue(QString::number(start + limit))
                                                     : QJsonValue()}});
        }
        if (path.startsWith(QLatin1String("/notes/"))) {
            const QString id = path.mid(7);
            auto it = notes.find(id);
            if (method == "GET") {
                if (it == notes.end())
                    return reply(404, QJsonObject{{"message", "Note not found"}});
                return reply(200, record(id, it->second));
            }
            if (method == "DELETE") {
                // Deleting an unknown id also answers 204, and no version is checked.
                notes.erase(id);
                return reply(204, QJsonValue());
            }
            if (method == "PUT") {
                const QJsonValue version = body.value("version");
                // A missing or non-numeric version counts as a conflict for an existing note. A
                // new id is accepted without one. The 409 carries the stored note so the client
                // can compare.
                if (it != notes.end() &&
                    (!version.isDouble() || version.toDouble() != it->second.version))
                    return reply(409, QJsonObject{{"message", "Заметка изменена в другом месте"},
                                                  {"error", "version_conflict"},
                                                  {"details", record(id, it->second)}});
                // This inserts a missing note, but `it` was looked up earlier and a map insertion
                // leaves it valid, so below it still tells a new note (version 1) from an existing
                // one (3 becomes 4).
                StoredNote& n = notes[id];
                n.title = body.value("title").toString();
                n.content = body.value("content").toString();
                n.version = it == notes.end() ? 1 : n.version + 1;
                n.updatedAt = QStringLiteral("2026-01-01T00:00:%1.000Z")
                                  .arg(++clockTick, 2, 10, QLatin1Char('0'));
                return reply(200, record(id, n));
            }
        }
        if (path == QLatin1String("/entities")) {
            // Replaces the whole list; a body without "entities" empties it.
            if (method == "PUT") entities = body.value("entities").toArray();
            return reply(200, QJsonObject{{"entities", entities}});
        }
        if (path == QLatin1String("/entity-categories")) {
            if (method == "PUT") categories = body.value("categories").toArray();
            return reply(200, QJsonObject{{"categories", categories}});
        }
        if (path == QLatin1String("/mood-activities")) {
            if (method == "POST") {
                const QJsonObject made{{"label", body.value("label").toString().trimmed()},
                                       {"kind", body.value("kind")},
                                       {"source", "custom"},
                                       {"usageCount", 0}};
                activities.append(made);
                return reply(201, QJsonObject{{"activity", made}});
            }
            return reply(200, QJsonObject{{"activities", activities}});
        }
        if (path == QLatin1String("/ai/analyze") && method == "POST") return reply(200, analysis);
        if (path == QLatin1String("/ai/similar") && method == "POST")
            return reply(200, QJsonObject{{"matches", similarMatches}});
        // Renewal is refused whatever the body holds, so a session whose access token runs out
        // cannot be extended here.
        if (path == QLatin1String("/auth/refresh"))
            return reply(401, QJsonObject{{"message", "Refresh token expired"}});
        if (path == QLatin1String("/auth/me")) return reply(200, QJsonObject{{"user", me()}});
        if (path == QLatin1String("/auth/me/settings") && method == "PATCH") {
            settings = merged(settings, body.value("settings").toObject());
            return reply(200, QJsonObject{{"user", me()}});
        }
        if (path == QLatin1String("/auth/providers"))
            return reply(200, QJsonObject{{"providers", QJsonArray{QJsonObject{{"id", "local"}}}}});
        return reply(404, QJsonObject{{"message", "No route"}});
    }

    // Oldest first; saves and holdRoutes requests share this one queue.
    std::deque<Wake> m_held;
};

}  // namespace kiv::views::testing
