/*
 * Sends note text to the AI endpoints and turns the loosely shaped answers into JSON of a fixed
 * shape. Both ways of getting an analysis, a fresh run and the stored one, end in
 * normalizeAnalysis, so callers see the same members from either. runAnalysis sits on top: it
 * starts analyzeNote and findSimilar side by side, lets only the first of them fail the run, and
 * filters the matches. The request methods hold references to the transport and the scheduler,
 * which must outlive the client and its running tasks.
 */
#include "service/clients/ai_client.h"

#include "service/clients/records.h"
#include "service/http/deadline.h"
#include "service/http/fetch_json.h"

#include <set>

namespace kiv::service {

namespace {

// Gives one form for "no text": a missing member, a non-string and a string of spaces alike become
// null, which the emptiness test in normalizeAnalysis relies on.
QJsonValue trimmedTextOrNull(const QJsonValue& v) {
    if (!v.isString() || v.toString().trimmed().isEmpty()) return QJsonValue::Null;
    return v.toString().trimmed();
}

// Keeps the first occurrence of each trimmed text in its original order. The comparison is
// case-sensitive: ["a", " a ", "A", 5, ""] gives ["a", "A"]. A value that is not an array gives an
// empty one.
QJsonArray cleanTexts(const QJsonValue& v) {
    QJsonArray out;
    std::set<QString> seen;
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString()) continue;
        const QString text = item.toString().trimmed();
        if (text.isEmpty() || !seen.insert(text).second) continue;
        out.append(text);
    }
    return out;
}

}  // namespace

std::optional<QJsonObject> normalizeAnalysis(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject in = value.toObject();
    QJsonArray suggested;
    std::set<QString> seen;
    for (const QJsonValue item : in.value(QStringLiteral("suggestedEntities")).toArray()) {
        const QJsonObject o = item.toObject();
        if (!item.isObject() || !o.value(QStringLiteral("name")).isString()) continue;
        const QString name = o.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty()) continue;
        QString type = o.value(QStringLiteral("type")).toString();
        // The type is replaced before the duplicate test, so two unknown types with the same name
        // collapse into a single "other" entry.
        if (!isEntityType(type)) type = QStringLiteral("other");
        // Names are compared without case but within one type. "Anna" and "anna" of type "other"
        // both give the key "other:anna", and the first spelling stays; the same name under
        // another type is a separate suggestion.
        if (!seen.insert(type + QLatin1Char(':') + name.toLower()).second) continue;
        suggested.append(
            QJsonObject{{"name", name},
                        {"type", type},
                        {"reason", trimmedTextOrNull(o.value(QStringLiteral("reason")))}});
    }
    const QJsonValue meta = in.value(QStringLiteral("modelMeta"));
    // All six members are present in the result whatever the input held, with null or an empty
    // array for what was absent, so readers need not test for missing members.
    const QJsonObject out{
        {"summary", trimmedTextOrNull(in.value(QStringLiteral("summary")))},
        {"keywords", cleanTexts(in.value(QStringLiteral("keywords")))},
        {"reflectionQuestions", cleanTexts(in.value(QStringLiteral("reflectionQuestions")))},
        {"suggestedEntities", suggested},
        {"moodInsight", trimmedTextOrNull(in.value(QStringLiteral("moodInsight")))},
        {"modelMeta", meta.isObject() ? meta : QJsonValue::Null}};
    // An object in modelMeta is enough to keep the analysis, even when that object is empty and
    // all the other members are blank.
    if (out.value("summary").isNull() && out.value("moodInsight").isNull() &&
        out.value("keywords").toArray().isEmpty() &&
        out.value("reflectionQuestions").toArray().isEmpty() && suggested.isEmpty() &&
        !meta.isObject()) {
        return std::nullopt;
    }
    return out;
}

QCoro::Task<std::optional<QJsonObject>> AiClient::analyzeNote(QJsonObject requestBody,
                                                              AbortSignal signal) {
    Request request = jsonRequest(QByteArrayLiteral("POST"),
                                  aiUrl(QStringLiteral("/ai/analyze"), m_environment), requestBody);
    request.credentials = Credentials::Include;
    request.signal = std::move(signal);
    // Replaces the request's default time limit with the one for analyses; findSimilar keeps the
    // default.
    request.timeoutMs = kAnalysisTimeoutMs;
    const FetchOptions options{&m_transport, raiseAs<AiClientError>(), &m_clock};
    co_return normalizeAnalysis(co_await fetchJson(std::move(request), options));
}

// Sends through the transport directly instead of fetchJson, because 404 and 204 are ordinary
// answers here that mean "nothing stored" and must not become an AiClientError.
QCoro::Task<std::optional<QJsonObject>> AiClient::getNoteAnalysis(QString noteId,
                                                                  AbortSignal signal) {
    Request request;
    request.url = aiUrl(
        QStringLiteral("/ai/notes/") + encodePathSegment(noteId) + QStringLiteral("/analysis"),
        m_environment);
    request.credentials = Credentials::Include;
    setHeader(request.headers, "Accept", "application/json");
    // Declared outside the try block so that it covers both the sending and the reading of the
    // body, and is still there for the handler. It combines the caller's signal with the time
    // limit, so the request gets the deadline's signal and not the caller's.
    const RequestDeadline deadline(m_clock, request.timeoutMs, signal);
    request.signal = deadline.signal();
    int status = 0;
    QJsonValue body;
    try {
        const Response response = co_await m_transport.send(std::move(request));
        status = response.status;
        if (status != 404 && status != 204) body = co_await readResponseBody(response);
    } catch (...) {
        deadline.rethrow();
    }
    if (status == 404 || status == 204) co_return std::nullopt;
    // The body was read before this check, so the error raised for a failing status can carry what
    // the service answered.
    if (status < 200 || status > 299) throwForStatus(status, body, raiseAs<AiClientError>());
    const QJsonObject o = body.toObject();
    // The member wins whenever it exists: {"analysis": null} gives none and does not fall back to
    // normalising the outer object.
    co_return normalizeAnalysis(
        o.contains(QStringLiteral("analysis")) ? o.value(QStringLiteral("analysis")) : body);
}

QCoro::Task<QJsonArray> AiClient::findSimilar(QString text, QString excludeNoteId, int limit,
                                              AbortSignal signal) {
    QJsonObject body{{QStringLiteral("text"), text}};
    if (!excludeNoteId.isEmpty()) body.insert(QStringLiteral("excludeNoteId"), excludeNoteId);
    body.insert(QStringLiteral("limit"), limit);
    Request request = jsonRequest(QByteArrayLiteral("POST"),
                                  aiUrl(QStringLiteral("/ai/similar"), m_environment), body);
    request.credentials = Credentials::Include;
    request.signal = std::move(signal);
    const FetchOptions options{&m_transport, raiseAs<AiClientError>(), &m_clock};
    const QJsonValue answer = co_await fetchJson(std::move(request), options);
    co_return answer.toObject().value(QStringLiteral("matches")).toArray();
}

namespace {

// Turns every exception of findSimilar into an empty list, so that awaiting this task in
// runAnalysis cannot fail the run. The client is held by pointer and must outlive the task.
QCoro::Task<QJsonArray> similarOrNothing(AiClient* client, QString text, QString noteId,
                                         AbortSignal signal) {
    try {
        co_return co_await client->findSimilar(std::move(text), std::move(noteId), 10,
                                               std::move(signal));
    } catch (...) {
        co_return QJsonArray();
    }
}

}  // namespace

QCoro::Task<AnalysisRunResult> AiClient::runAnalysis(QString noteId, QString title,
                                                     QString plainText,
                                                     std::optional<QJsonObject> mood,
                                                     QJsonArray entities, QStringList linkedNoteIds,
                                                     AbortSignal signal) {
    AnalysisRunResult result;
    // The trimmed length only decides whether to run; the text is sent untrimmed.
    if (plainText.trimmed().size() < 10) co_return result;
    QJsonArray refs;
    // Only name and type of each entity go to the service; other members are dropped.
    for (const QJsonValue e : entities) {
        refs.append(QJsonObject{{"name", e.toObject().value("name")},
                                {"type", e.toObject().value("type")}});
    }
    const QJsonObject body{
        {"noteId", noteId},
        {"title", title.trimmed().isEmpty() ? QStringLiteral("Без названия") : title.trimmed()},
        {"text", plainText},
        {"mood", mood ? QJsonValue(*mood) : QJsonValue::Null},
        {"entities", refs}};
    // Both requests start before either is awaited.
    auto similarTask = similarOrNothing(this, plainText, noteId, signal);
    // The signal is copied into both tasks, so one abort reaches both requests.
    auto analysisTask = analyzeNote(body, signal);
    result.analysis = co_await analysisTask;
    const QJsonArray matches = co_await similarTask;
    std::set<QString> skip(linkedNoteIds.begin(), linkedNoteIds.end());
    // One set serves both exclusions and repeats, since each accepted id is inserted as it is
    // tested. For note a with linked note b, matches a, b, c, c, d leave c and d, in the service's
    // order. Asking for 10 leaves room to drop some and still reach 5.
    skip.insert(noteId);
    for (const QJsonValue m : matches) {
        const QString id = m.toObject().value(QStringLiteral("noteId")).toString();
        if (!skip.insert(id).second) continue;
        result.similar.append(m);
        if (result.similar.size() == 5) break;
    }
    co_return result;
}

}  // namespace kiv::service
