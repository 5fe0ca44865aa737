#pragma once

#include "service/core/clock.h"
#include "service/core/environment.h"
#include "service/http/transport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace kiv::service {

/// The client of the API family: storage session, notes, entities, categories and mood
/// activities. Every call goes through the authorised transport with the service's cookies;
/// failures are BackendClientError.
class BackendClient {
public:
    /// `baseUrl` empty: `apiUrl("")` of `environment`. `clock` times the calls' limits.
    explicit BackendClient(Transport& authorized, Environment environment = Environment::current(),
                           QString baseUrl = {}, Scheduler& clock = SystemScheduler::instance());

    /// The address of "/auth/yandex/start" (the storage connection page). Sends nothing.
    [[nodiscard]] QString getYandexAuthUrl() const;
    /// GET "/auth/session": `authenticated` and `storageMode`.
    QCoro::Task<QJsonObject> getSession(AbortSignal signal = {});
    /// POST "/auth/logout": disconnects the notes storage.
    QCoro::Task<> logout();
    /// GET "/notes" with "limit" (when given), "cursor" (when not empty), "search" (trimmed, when
    /// not empty): `notes`, `hasMore`, `nextCursor`.
    QCoro::Task<QJsonObject> listNotesPage(std::optional<int> limit, QString cursor, QString search,
                                           AbortSignal signal = {});
    QCoro::Task<QJsonObject> getNote(QString id, AbortSignal signal = {});
    /// PUT with `title`, `content` and `version` (left out when none): the stored record. A 409
    /// fails with NoteConflictError carrying the service's current record (read afresh when the
    /// answer has none) — except when that record already holds exactly this `title` and
    /// `content`: the write went through before (a first save whose answer was lost, or a
    /// repeat), and the stored record is returned as this write's answer.
    QCoro::Task<QJsonObject> putNote(QString id, QString title, QString content,
                                     std::optional<double> version);
    QCoro::Task<> deleteNote(QString id);
    /// The body's `entities` as received.
    QCoro::Task<QJsonArray> getEntities(AbortSignal signal = {});
    QCoro::Task<QJsonArray> putEntities(QJsonArray entities);
    /// The body's `categories`, normalised.
    QCoro::Task<QJsonArray> getEntityCategories(AbortSignal signal = {});
    QCoro::Task<QJsonArray> putEntityCategories(QJsonArray categories);
    /// The activities, normalised.
    QCoro::Task<QJsonArray> getMoodActivities(AbortSignal signal = {});
    /// The stored activity; a custom one of the posted label and kind when the answer has none.
    QCoro::Task<QJsonObject> postMoodActivity(QString label, QString kind);

private:
    [[nodiscard]] QString url(const QString& path) const;
    QCoro::Task<QJsonValue> call(const char* method, QString path, std::optional<QJsonValue> body,
                                 AbortSignal signal);
    Transport& m_transport;
    Environment m_environment;
    QString m_base;
    Scheduler& m_clock;
};

}  // namespace kiv::service
