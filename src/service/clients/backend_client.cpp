/*
 * Wraps the notes service's endpoints as coroutines that return plain JSON objects and arrays. The
 * methods build a path and, where needed, a payload, pass them to call, and unwrap the member they
 * want from the answer; a missing or wrongly typed member usually reads as an empty object or
 * array, not as an error. call is the one place where address, cookies, signal, time limits and
 * error type are set. putNote is the exception in complexity, as it settles version conflicts
 * before answering.
 */
#include "service/clients/backend_client.h"

#include "service/clients/records.h"
#include "service/http/fetch_json.h"

namespace kiv::service {

// Members are initialised in declaration order, so m_environment must stay declared before m_base:
// the default address is computed from the member, because the parameter has already been moved
// from.
BackendClient::BackendClient(Transport& authorized, Environment environment, QString baseUrl,
                             Scheduler& clock)
    : m_transport(authorized),
      m_environment(std::move(environment)),
      m_base(baseUrl.isEmpty() ? apiUrl(QString(), m_environment) : std::move(baseUrl)),
      m_clock(clock) {}

QString BackendClient::url(const QString& path) const {
    return joinUrl(m_base, path);
}

QString BackendClient::getYandexAuthUrl() const {
    return url(QStringLiteral("/auth/yandex/start"));
}

QCoro::Task<QJsonValue> BackendClient::call(const char* method, QString path,
                                            std::optional<QJsonValue> body, AbortSignal signal) {
    // An absent body and a JSON null are different things here: only the former skips jsonRequest
    // and leaves a plain request with just method and address.
    Request request = body ? jsonRequest(QByteArray(method), url(path), *body) : Request{};
    if (!body) {
        request.method = QByteArray(method);
        request.url = url(path);
    }
    request.credentials = Credentials::Include;
    request.signal = std::move(signal);
    // Failures raised by fetchJson take the type BackendClientError, which the conflict handling
    // in putNote catches; another type here would let a 409 pass it by.
    const FetchOptions options{&m_transport, raiseAs<BackendClientError>(), &m_clock};
    co_return co_await fetchJson(std::move(request), options);
}

// Arguments are built before each co_await: GCC 12 miscompiles literals inside its operand.

QCoro::Task<QJsonObject> BackendClient::getSession(AbortSignal signal) {
    const QString path = QStringLiteral("/auth/session");
    const QJsonValue body = co_await call("GET", path, std::nullopt, std::move(signal));
    co_return body.toObject();
}

QCoro::Task<> BackendClient::logout() {
    const QString path = QStringLiteral("/auth/logout");
    co_await call("POST", path, std::nullopt, {});
}

QCoro::Task<QJsonObject> BackendClient::listNotesPage(std::optional<int> limit, QString cursor,
                                                      QString search, AbortSignal signal) {
    QList<QPair<QString, QString>> params;
    // Presence is what counts, so a limit of 0 is still sent. With limit 20, no cursor and search
    // " tea " the parameters are limit=20 and search=tea.
    if (limit) params.append({QStringLiteral("limit"), QString::number(*limit)});
    if (!cursor.isEmpty()) params.append({QStringLiteral("cursor"), cursor});
    if (!search.trimmed().isEmpty()) params.append({QStringLiteral("search"), search.trimmed()});
    const QString path = QStringLiteral("/notes") + queryString(params);
    const QJsonValue body = co_await call("GET", path, std::nullopt, std::move(signal));
    co_return body.toObject();
}

QCoro::Task<QJsonObject> BackendClient::getNote(QString id, AbortSignal signal) {
    const QString path = QStringLiteral("/notes/") + encodePathSegment(id);
    const QJsonValue body = co_await call("GET", path, std::nullopt, std::move(signal));
    co_return body.toObject();
}

// Works in three steps: write, find the service's current record on a 409, then compare it with
// what was to be written. The empty signals mean that a caller cannot abort a write or the read
// that follows it.
QCoro::Task<QJsonObject> BackendClient::putNote(QString id, QString title, QString content,
                                                std::optional<double> version) {
    QJsonObject payload{{QStringLiteral("title"), title}, {QStringLiteral("content"), content}};
    if (version) payload.insert(QStringLiteral("version"), *version);
    const QString path = QStringLiteral("/notes/") + encodePathSegment(id);
    const QJsonValue value(payload);
    // The conflict is carried out of the handler because C++ forbids co_await inside a catch
    // block, and the read of the current record below needs one.
    std::optional<ApiErrorData> conflict;
    QJsonValue answer;
    try {
        answer = co_await call("PUT", path, value, {});
    } catch (const BackendClientError& e) {
        // Only a version conflict is settled here; other statuses go on to the caller unchanged.
        if (e.statusCode() != 409) throw;
        conflict = e.data();
    }
    if (!conflict) co_return answer.toObject();
    std::optional<QJsonObject> current;
    // The details count as a record only when they hold a numeric version. Anything else, such as
    // an object with just a message, leads to a fresh read.
    if (conflict->details && conflict->details->isObject() &&
        conflict->details->toObject().value(QStringLiteral("version")).isDouble()) {
        current = conflict->details->toObject();
    } else {
        try {
            current = co_await getNote(id, {});
        } catch (...) {
            // The conflict stands without the record; the workspace reads the note itself.
        }
    }
    // The comparison is exact, without trimming. If the service holds title "A" and content "x"
    // and the same pair was sent, its record, with its newer version, is the answer; one differing
    // character makes it a conflict.
    if (current && current->value(QStringLiteral("title")).toString() == title &&
        current->value(QStringLiteral("content")).toString() == content) {
        co_return *current;
    }
    // The record is empty here if the fresh read failed, so handlers of this error must allow for
    // that.
    throw NoteConflictError(*conflict, current);
}

QCoro::Task<> BackendClient::deleteNote(QString id) {
    const QString path = QStringLiteral("/notes/") + encodePathSegment(id);
    co_await call("DELETE", path, std::nullopt, {});
}

QCoro::Task<QJsonArray> BackendClient::getEntities(AbortSignal signal) {
    const QString path = QStringLiteral("/entities");
    const QJsonValue body = co_await call("GET", path, std::nullopt, std::move(signal));
    co_return body.toObject().value(QStringLiteral("entities")).toArray();
}

// Returns the list from the service's answer and not the one passed in, so callers should go on
// with the result.
QCoro::Task<QJsonArray> BackendClient::putEntities(QJsonArray entities) {
    const QString path = QStringLiteral("/entities");
    const QJsonValue payload(QJsonObject{{QStringLiteral("entities"), entities}});
    const QJsonValue body = co_await call("PUT", path, payload, {});
    co_return body.toObject().value(QStringLiteral("entities")).toArray();
}

QCoro::Task<QJsonArray> BackendClient::getEntityCategories(AbortSignal signal) {
    const QString path = QStringLiteral("/entity-categories");
    const QJsonValue body = co_await call("GET", path, std::nullopt, std::move(signal));
    co_return normalizeCategories(body.toObject().value(QStringLiteral("categories")));
}

QCoro::Task<QJsonArray> BackendClient::putEntityCategories(QJsonArray categories) {
    const QString path = QStringLiteral("/entity-categories");
    const QJsonValue payload(QJsonObject{{QStringLiteral("categories"), categories}});
    const QJsonValue body = co_await call("PUT", path, payload, {});
    co_return normalizeCategories(body.toObject().value(QStringLiteral("categories")));
}

QCoro::Task<QJsonArray> BackendClient::getMoodActivities(AbortSignal signal) {
    const QString path = QStringLiteral("/mood-activities");
    const QJsonValue body = co_await call("GET", path, std::nullopt, std::move(signal));
    // The whole body is handed over, unlike for entities and categories, where a member is picked
    // out first.
    co_return readMoodActivities(body);
}

QCoro::Task<QJsonObject> BackendClient::postMoodActivity(QString label, QString kind) {
    const QString path = QStringLiteral("/mood-activities");
    const QJsonValue payload(
        QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("kind"), kind}});
    const QJsonValue body = co_await call("POST", path, payload, {});
    const QJsonObject o = body.toObject();
    // Accepts the activity either wrapped in a member or as the body itself.
    const QJsonValue candidate =
        o.contains(QStringLiteral("activity")) ? o.value(QStringLiteral("activity")) : body;
    if (const auto activity = normalizeMoodActivity(candidate)) co_return *activity;
    // Reached when the answer cannot be normalised. The label is trimmed here although it was
    // posted as given, and the usage count starts at 0.
    co_return QJsonObject{
        {"label", label.trimmed()}, {"source", "custom"}, {"kind", kind}, {"usageCount", 0}};
}

}  // namespace kiv::service
