#pragma once

#include "service/core/clock.h"
#include "service/core/environment.h"
#include "service/http/transport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace kiv::service {

/// The cleaned analysis, or none when `value` is not an object or nothing useful remains.
std::optional<QJsonObject> normalizeAnalysis(const QJsonValue& value);

/// The result of an analysis run.
struct AnalysisRunResult {
    std::optional<QJsonObject> analysis;
    QJsonArray similar;  // at most 5 matches
};

/// The client of the AI family; authorised transport, cookies, AiClientError.
class AiClient {
public:
    /// `clock` times the calls' limits.
    explicit AiClient(Transport& authorized, Environment environment = Environment::current(),
                      Scheduler& clock = SystemScheduler::instance())
        : m_transport(authorized), m_environment(std::move(environment)), m_clock(clock) {}

    /// POST "/ai/analyze": the normalised analysis, or none. Limited to kAnalysisTimeoutMs.
    QCoro::Task<std::optional<QJsonObject>> analyzeNote(QJsonObject requestBody,
                                                        AbortSignal signal = {});
    /// GET "/ai/notes/<id>/analysis": none for 404 and 204; else the (member `analysis` of the)
    /// body normalised.
    QCoro::Task<std::optional<QJsonObject>> getNoteAnalysis(QString noteId,
                                                            AbortSignal signal = {});
    /// POST "/ai/similar": the answer's `matches` (empty when absent).
    QCoro::Task<QJsonArray> findSimilar(QString text, QString excludeNoteId, int limit = 3,
                                        AbortSignal signal = {});

    /// The analysis run of the note page: nothing is sent when the trimmed plain text is shorter
    /// than 10 characters; otherwise analysis and similar notes (10 asked, own and linked ids and
    /// repeats dropped, 5 kept) run together. A failed similar request gives no matches; a failed
    /// analysis fails the run.
    QCoro::Task<AnalysisRunResult> runAnalysis(QString noteId, QString title, QString plainText,
                                               std::optional<QJsonObject> mood, QJsonArray entities,
                                               QStringList linkedNoteIds, AbortSignal signal = {});

private:
    Transport& m_transport;
    Environment m_environment;
    Scheduler& m_clock;
};

}  // namespace kiv::service
