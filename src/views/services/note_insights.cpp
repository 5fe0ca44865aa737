/*
 * Feeds the note details sheet with figures computed from the workspace's active note and with the
 * results of a cancellable AI run. Opening the sheet starts the run; its results land in
 * m_analysis and m_related, and the getters turn these, or a cached analysis, into maps for QML.
 * noteChanged announces the figures, aiChanged the run and its suggestions, sessionTick the
 * running clock. Switching to another note aborts the run and resets the AI state before the new
 * note's state is announced through aiChanged.
 */
#include "views/services/note_insights.h"

#include "model/export/extract_text.h"
#include "service/cache/query_keys.h"
#include "service/clients/records.h"
#include "service/http/api_error.h"
#include "views/services/app_services.h"
#include "views/services/note_details.h"
#include "views/services/notes_workspace.h"

#include <QDateTime>

#include <cmath>

namespace kiv::views {

namespace {

// A missing key and a non-string value both give an empty string, so callers need only an isEmpty
// check.
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Items that are not strings are skipped without using up the limit: with limit 3, ["a", 5, "b",
// "c", "d"] gives a, b, c. A value that is not an array gives an empty list.
QStringList firstTexts(const QJsonValue& list, int limit) {
    QStringList out;
    for (const QJsonValue v : list.toArray()) {
        if (out.size() == limit) break;
        if (v.isString()) out << v.toString();
    }
    return out;
}

// Null for a type the service's table does not list; callers check for that before reading the
// mark or label.
const service::EntityTypeInfo* typeInfo(const QString& type) {
    for (const auto& t : service::entityTypes())
        if (type == QLatin1String(t.type)) return &t;
    return nullptr;
}

}  // namespace

// m_noteId starts as the note already active, so a later activeChanged for that same note does not
// count as a switch and keeps the AI state.
NoteInsights::NoteInsights(AppServices& services, NotesWorkspace& workspace, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_workspace(workspace),
      m_noteId(workspace.activeNoteId()),
      m_sessionStartedAt(services.clock().nowMs()) {
    connect(&m_workspace, &NotesWorkspace::activeChanged, this, &NoteInsights::onActiveChanged);
    // The figures are read again only while the details show them (every keystroke changes the
    // note, and counting a long note takes a while); opening the details reads them afresh.
    connect(&m_workspace, &NotesWorkspace::changed, this, [this] {
        if (m_detailsOpen) Q_EMIT noteChanged();
    });
    // Each noteChanged also recomputes the date line, which has its own signal because it can
    // change with the clock alone.
    connect(this, &NoteInsights::noteChanged, this, &NoteInsights::refreshDateText);
    m_dateText = dateText();
}

// The flag falls before the abort, so a run that resumes because of it sees a dead object and
// returns without touching members. Runs and ticks hold their own shared pointer to the flag,
// which therefore outlives this object.
NoteInsights::~NoteInsights() {
    *m_alive = false;
    if (m_abort) m_abort->abort();
    if (m_cancelTick) m_cancelTick();
}

// The figures are announced even when the id is the same; only a different id resets the AI state
// and the session start.
void NoteInsights::onActiveChanged() {
    Q_EMIT noteChanged();
    const QString id = m_workspace.activeNoteId();
    if (id == m_noteId) return;
    // Another note: its run, its insights and its open details belong to the one before.
    m_noteId = id;
    if (m_abort) m_abort->abort();
    m_abort.reset();
    m_requested = false;
    // An aborted run returns without touching the state, so the loading flag is cleared here; left
    // set, it would make run() refuse the new note.
    m_loading = false;
    m_error.clear();
    m_analysis.reset();
    m_related = {};
    m_hidden.clear();
    m_sessionStartedAt = m_services.clock().nowMs();
    setDetailsOpen(false);
    Q_EMIT aiChanged();
    Q_EMIT sessionTick();
}

bool NoteInsights::connected() const {
    return m_workspace.sessionStatus() == NotesWorkspace::SessionStatus::Connected;
}

// m_detailsOpen is set before anything is emitted, so handlers read the new state. The pending
// tick is cancelled in both directions, which leaves one tick chain at most.
void NoteInsights::setDetailsOpen(bool open) {
    if (open == m_detailsOpen) return;
    m_detailsOpen = open;
    if (m_cancelTick) m_cancelTick();
    m_cancelTick = nullptr;
    if (open) scheduleTick();
    Q_EMIT detailsOpenChanged();
    if (open) Q_EMIT noteChanged();
}

// Each tick schedules the next, so m_cancelTick belongs to the tick still pending. The flag is
// checked first because the callback's other steps use this object.
void NoteInsights::scheduleTick() {
    const std::shared_ptr<bool> alive = m_alive;
    m_cancelTick = service::later(m_services.clock(), kTickMs, [this, alive] {
        if (!*alive) return;
        Q_EMIT sessionTick();
        // A draft is dated now: the shown minute moves on while the sheet stays open.
        refreshDateText();
        scheduleTick();
    });
}

// Compares with the text last announced, so ticking every second emits dateTextChanged only when
// the shown text really differs.
void NoteInsights::refreshDateText() {
    QString now = dateText();
    if (now == m_dateText) return;
    m_dateText = std::move(now);
    Q_EMIT dateTextChanged();
}

void NoteInsights::openDetails() {
    // The date may have gone stale while the sheet was closed and its clock stood still.
    refreshDateText();
    setDetailsOpen(true);
    // After a success m_requested is set and m_error is empty, so reopening starts nothing; after
    // a failure the error text lets the next opening try again.
    if (connected() && !m_loading && (!m_requested || !m_error.isEmpty())) {
        // The object is passed as a parameter, not captured: parameters are kept in the
        // coroutine's frame, while captures would die with this temporary lambda at the first
        // suspension.
        [](NoteInsights* self) -> QCoro::Task<> { co_await self->run(); }(this);
    }
}

void NoteInsights::closeDetails() {
    setDetailsOpen(false);
}

void NoteInsights::hideSuggestion(const QString& key) {
    if (m_hidden.insert(key).second) Q_EMIT aiChanged();
}

// The key must be in the analysis now shown and not hidden yet, so a second call after a
// successful link gives false and does not link again.
bool NoteInsights::addSuggestion(const QString& key) {
    const auto a = shownAnalysis();
    if (!a || m_hidden.count(key)) return false;
    for (const QJsonValue v : a->value(QStringLiteral("suggestedEntities")).toArray()) {
        const QJsonObject s = v.toObject();
        if (service::entityKey(s) != key) continue;
        const auto linked = m_workspace.addEntityLink(
            QJsonObject{{QStringLiteral("name"), s.value(QStringLiteral("name"))},
                        {QStringLiteral("type"), s.value(QStringLiteral("type"))}});
        if (!linked) return false;
        m_hidden.insert(key);
        Q_EMIT aiChanged();
        return true;
    }
    return false;
}

bool NoteInsights::linkRelated(const QString& noteId) {
    for (const QJsonValue v : m_related) {
        const QJsonObject m = v.toObject();
        // A match without an id reads as "", which an empty argument would equal; the second test
        // rules that out.
        if (text(m, "noteId") != noteId || noteId.isEmpty()) continue;
        // A blank title is linked as "Без названия" by the workspace, the way the row shows it.
        const auto linked = m_workspace.addEntityLink(
            QJsonObject{{QStringLiteral("id"), noteId},
                        {QStringLiteral("name"), text(m, "title").trimmed()},
                        {QStringLiteral("type"), QStringLiteral("note")}});
        if (!linked) return false;
        // dropRelated replaces the array this loop walks, so the return must follow at once.
        dropRelated(noteId);
        return true;
    }
    return false;
}

// An unknown id leaves the size unchanged, and then nothing is announced.
void NoteInsights::dropRelated(const QString& noteId) {
    QJsonArray kept;
    for (const QJsonValue v : m_related)
        if (text(v.toObject(), "noteId") != noteId) kept.append(v);
    if (kept.size() == m_related.size()) return;
    m_related = kept;
    Q_EMIT aiChanged();
}

// Resets the AI state, saves if needed, asks the service and publishes the outcome. After each
// wait the alive flag and the signal are checked before any member is used, since by then the
// object may be gone or another note active.
QCoro::Task<> NoteInsights::run() {
    if (!m_workspace.activeNote() || m_loading || !connected()) co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const auto abort = std::make_shared<AbortController>();
    m_abort = abort;
    const AbortSignal signal = abort->signal();
    // Set before the first wait, so a second call made meanwhile stops at the guard above.
    m_loading = true;
    m_requested = true;
    m_analysis.reset();
    m_error.clear();
    m_related = {};
    setDetailsOpen(true);
    Q_EMIT aiChanged();

    // Kept from the start of the run, so the save waited for and the cache entry written belong to
    // the same note.
    const QString noteId = m_workspace.activeNoteId();
    QString error;
    try {
        if (m_workspace.isDirty()) {
            // The analysis reads the service's copy of the note: the text on screen goes first.
            m_workspace.saveActiveNote();
            // Tasks are built outside the co_await: GCC 12 destroys temporaries of a co_await
            // operand twice when the awaited call fails.
            QCoro::Task<> saved = m_services.saves().settled(noteId);
            co_await saved;
            if (!*alive || signal.aborted()) co_return;
        }
        // A copy, taken after the save: the workspace's note may be edited while the analysis is
        // running.
        const service::EditableNote note = *m_workspace.activeNote();
        const QString plain = QString::fromStdU16String(kiv::extractDocumentText(note.document));
        const QStringList linked = noteEntityIds(note.entities);
        QCoro::Task<service::AnalysisRunResult> running = m_services.ai().runAnalysis(
            note.id, note.title, plain, note.mood, note.entities, linked, signal);
        service::AnalysisRunResult result = co_await running;
        if (!*alive || signal.aborted()) co_return;
        // The result may lack an analysis and still bring similar notes. The cached analysis is
        // then left as it is, and shownAnalysis() falls back to it.
        m_analysis = result.analysis;
        if (result.analysis)
            m_services.cache().setQueryData(service::queryKeys::aiNoteAnalysis(noteId),
                                            *result.analysis);
        m_related = result.similar;
    } catch (const CancelledError&) {
        // This text shows only if the run's own signal was not aborted; otherwise the check after
        // the handlers returns first.
        error = QStringLiteral("AI-операция отменена.");
    } catch (const service::ApiClientError& e) {
        // A blank message gets a general text because an empty m_error means success: the card
        // would show no failure and reopening would not retry.
        error = e.message().trimmed().isEmpty()
                    ? QStringLiteral("Не удалось выполнить AI-операции.")
                    : e.message();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        error = message.trimmed().isEmpty() ? QStringLiteral("Не удалось выполнить AI-операции.")
                                            : message;
    }
    if (!*alive || signal.aborted()) co_return;
    m_error = error;
    // The loading flag belongs to the current run, so only the run whose controller is still in
    // m_abort may clear it.
    if (m_abort == abort) m_loading = false;
    Q_EMIT aiChanged();
}

// The run's own result comes first, then the cache. As run() clears m_analysis when it starts, a
// cached analysis can stay visible while a new one loads.
std::optional<QJsonObject> NoteInsights::shownAnalysis() const {
    if (m_analysis) return m_analysis;
    if (m_noteId.isEmpty()) return std::nullopt;
    const auto cached =
        m_services.cache().getQueryData(service::queryKeys::aiNoteAnalysis(m_noteId));
    if (cached && cached->isObject()) return cached->toObject();
    return std::nullopt;
}

// The order decides: loading hides an old outcome, an error comes before the "empty" text, and any
// result gives "", which hides the card.
QString NoteInsights::statusText() const {
    if (!m_requested) return {};
    if (m_loading) return QStringLiteral("Ищем похожие мысли и собираем краткое резюме...");
    if (!m_error.isEmpty()) return m_error;
    if (!shownAnalysis() && m_related.isEmpty()) return QStringLiteral("AI-инсайты пока пустые.");
    return {};
}

QVariantMap NoteInsights::analysis() const {
    const auto a = shownAnalysis();
    if (!a) return {};
    QVariantMap out{{"summary", text(*a, "summary")},
                    {"keywords", firstTexts(a->value(QStringLiteral("keywords")), 8)},
                    {"questions", firstTexts(a->value(QStringLiteral("reflectionQuestions")), 3)},
                    {"moodInsight", text(*a, "moodInsight")}};
    const QJsonObject meta = a->value(QStringLiteral("modelMeta")).toObject();
    // The first non-empty of model, name and id is used, and the cache mark is added only to a
    // name that was found: {"name": "m1", "cached": true} gives "m1 · кэш".
    QString model = text(meta, "model");
    if (model.isEmpty()) model = text(meta, "name");
    if (model.isEmpty()) model = text(meta, "id");
    if (!model.isEmpty() && meta.value(QStringLiteral("cached")).toBool())
        model += QStringLiteral(" · кэш");
    out.insert(QStringLiteral("modelLine"), model);

    // Starts with the hidden keys, takes in the note's linked entities, then each suggestion as it
    // is listed. One failed insert below thus covers hidden, already linked and repeated
    // suggestions.
    std::set<QString> skip = m_hidden;
    if (const auto& note = m_workspace.activeNote()) {
        for (const QJsonValue e : note->entities) skip.insert(service::entityKey(e.toObject()));
    }
    QVariantList suggestions;
    for (const QJsonValue v : a->value(QStringLiteral("suggestedEntities")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString key = service::entityKey(s);
        if (!skip.insert(key).second) continue;
        const auto* info = typeInfo(text(s, "type"));
        suggestions.append(
            QVariantMap{{"key", key},
                        {"emoji", info ? QString::fromUtf8(info->mark) : QString()},
                        {"name", text(s, "name")},
                        {"typeLabel", info ? QString::fromUtf8(info->label) : QString()},
                        {"reason", text(s, "reason")}});
    }
    out.insert(QStringLiteral("suggestions"), suggestions);
    return out;
}

// Similarity is a fraction shown as a whole percent: 0.874 becomes 87.4 and then "87%"; a missing
// value gives "0%".
QVariantList NoteInsights::relatedNotes() const {
    QVariantList out;
    for (const QJsonValue v : m_related) {
        const QJsonObject m = v.toObject();
        const QString title = text(m, "title").trimmed();
        out.append(QVariantMap{
            {"noteId", text(m, "noteId")},
            {"title", title.isEmpty() ? QStringLiteral("Без названия") : title},
            {"preview", text(m, "preview").trimmed()},
            {"percent",
             QString::number(std::llround(m.value(QStringLiteral("similarity")).toDouble() * 100)) +
                 QStringLiteral("%")}});
    }
    return out;
}

QStringList NoteInsights::relatedNoteIds() const {
    QStringList ids;
    for (const QJsonValue v : m_related)
        ids << v.toObject().value(QStringLiteral("noteId")).toString();
    return ids;
}

// Counted from the document on every read, not stored; without an active note the figure is 0.
QString NoteInsights::wordsValue() const {
    const auto& note = m_workspace.activeNote();
    return QString::number(note ? topLevelCounts(note->document).words : 0);
}

// Uses the same count as the value, so number and word agree: 1 слово, 2 слова, 5 слов.
QString NoteInsights::wordsLabel() const {
    const auto& note = m_workspace.activeNote();
    return russianPlural(note ? topLevelCounts(note->document).words : 0, QStringLiteral("слово"),
                         QStringLiteral("слова"), QStringLiteral("слов"));
}

QString NoteInsights::charactersValue() const {
    const auto& note = m_workspace.activeNote();
    return QString::number(note ? topLevelCounts(note->document).characters : 0);
}

QString NoteInsights::charactersLabel() const {
    const auto& note = m_workspace.activeNote();
    return russianPlural(note ? topLevelCounts(note->document).characters : 0,
                         QStringLiteral("символ"), QStringLiteral("символа"),
                         QStringLiteral("символов"));
}

QString NoteInsights::readingText() const {
    const auto& note = m_workspace.activeNote();
    return durationText(readingSeconds(note ? topLevelCounts(note->document).words : 0));
}

// Dividing by 1000.0 keeps the fraction for rounding: 1600 ms gives 2 seconds, where integer
// division would give 1.
QString NoteInsights::sessionText() const {
    return durationText(std::llround((m_services.clock().nowMs() - m_sessionStartedAt) / 1000.0));
}

// Starts from the current time and replaces it only for a saved note whose updatedAt parses;
// drafts and unreadable times keep the current time.
QString NoteInsights::dateText() const {
    const auto& note = m_workspace.activeNote();
    qint64 at = m_services.clock().nowMs();
    if (note && !note->isNew && note->updatedAt) {
        const QDateTime t = QDateTime::fromString(*note->updatedAt, Qt::ISODateWithMs);
        if (t.isValid()) at = t.toMSecsSinceEpoch();
    }
    return detailsDateText(at);
}

QString NoteInsights::entitiesText() const {
    const auto& note = m_workspace.activeNote();
    const qsizetype n = note ? note->entities.size() : 0;
    if (n == 0) return QStringLiteral("Добавить");
    // Reading note here is sound because n is 0 without an active note.
    if (n == 1) return note->entities.first().toObject().value(QStringLiteral("name")).toString();
    return QString::number(n) + QLatin1Char(' ') +
           russianPlural(n, QStringLiteral("связь"), QStringLiteral("связи"),
                         QStringLiteral("связей"));
}

QVariantList NoteInsights::entityChips() const {
    QVariantList out;
    const auto& note = m_workspace.activeNote();
    if (!note) return out;
    for (const QJsonValue v : note->entities) {
        const QJsonObject e = v.toObject();
        const auto* info = typeInfo(text(e, "type"));
        // The entity's own emoji wins over its type's mark.
        QString emoji = text(e, "emoji");
        if (emoji.isEmpty() && info) emoji = QString::fromUtf8(info->mark);
        out.append(QVariantMap{{"emoji", emoji}, {"name", text(e, "name")}});
    }
    return out;
}

QVariantList NoteInsights::linkedNotes() const {
    const auto& note = m_workspace.activeNote();
    // The views:: prefix is needed: this method's name hides the free function of the same name.
    return note ? views::linkedNotes(note->document, note->entities, note->id) : QVariantList();
}

// A deletion in progress takes precedence over the draft wording.
QString NoteInsights::deleteText() const {
    const auto& note = m_workspace.activeNote();
    if (note && m_workspace.deletingNoteId() == note->id) return QStringLiteral("Удаляем...");
    return note && note->isNew ? QStringLiteral("Удалить черновик")
                               : QStringLiteral("Удалить заметку");
}

}  // namespace kiv::views
