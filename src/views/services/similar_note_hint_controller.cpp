/*
 * Offers one similar note for the note being edited. Workspace signals lead to onNoteChanged(),
 * which waits for a pause in the edits; evaluate() then decides whether the text deserves a
 * search, search() asks through the query cache, and choose() picks the first match not yet
 * linked, related or shown. Conditions may change while a request is out, so an answer is checked
 * against the current note, query and state before use. A pair of notes that has been shown is
 * remembered and not offered again.
 */
#include "views/services/similar_note_hint_controller.h"

#include "service/cache/query_keys.h"
#include "views/services/app_services.h"
#include "views/services/note_details.h"
#include "views/services/note_insights.h"
#include "views/services/notes_workspace.h"

#include <cmath>

namespace kiv::views {

namespace {

// A free coroutine owning copies of its arguments: the cache may drop the fetch function while
// the request is out, and a coroutine lambda would then read freed captures.
QCoro::Task<QJsonValue> findSimilar(service::AiClient* ai, QString text, QString noteId,
                                    AbortSignal signal) {
    QCoro::Task<QJsonArray> finding = ai->findSimilar(
        std::move(text), std::move(noteId), SimilarNoteHintController::kLimit, std::move(signal));
    co_return QJsonValue(co_await finding);
}

}  // namespace

SimilarNoteHintController::SimilarNoteHintController(AppServices& services,
                                                     NotesWorkspace& workspace,
                                                     NoteInsights& insights, QObject* parent)
    : QObject(parent), m_services(services), m_workspace(workspace), m_insights(insights) {
    connect(&m_workspace, &NotesWorkspace::changed, this,
            &SimilarNoteHintController::onNoteChanged);
    connect(&m_workspace, &NotesWorkspace::activeChanged, this,
            &SimilarNoteHintController::onNoteChanged);
    connect(&m_insights, &NoteInsights::detailsOpenChanged, this,
            &SimilarNoteHintController::evaluate);
    // Picks up a note that was already open before the signals were connected.
    onNoteChanged();
}

// The flag stops a search that resumes later, and the pending timer is cancelled.
SimilarNoteHintController::~SimilarNoteHintController() {
    *m_alive = false;
    if (m_cancelDebounce) m_cancelDebounce();
}

QString SimilarNoteHintController::title() const {
    const QString t = m_match.value(QStringLiteral("title")).toString().trimmed();
    return t.isEmpty() ? QStringLiteral("Без названия") : t;
}

QString SimilarNoteHintController::preview() const {
    return m_match.value(QStringLiteral("preview")).toString().trimmed();
}

// Rounds to a whole percent: a similarity of 0.876 gives "88%", a missing one "0%".
QString SimilarNoteHintController::percent() const {
    return QString::number(
               std::llround(m_match.value(QStringLiteral("similarity")).toDouble() * 100)) +
           QStringLiteral("%");
}

void SimilarNoteHintController::setBlocked(bool blocked) {
    if (blocked == m_blocked) return;
    m_blocked = blocked;
    Q_EMIT blockedChanged();
    evaluate();
}

// Asked before a search and again after its answer arrives, since the session, the block or the
// details panel may change in between.
bool SimilarNoteHintController::enabled() const {
    return m_workspace.activeNote() &&
           m_workspace.sessionStatus() == NotesWorkspace::SessionStatus::Connected && !m_blocked &&
           !m_insights.detailsOpen();
}

void SimilarNoteHintController::onNoteChanged() {
    const QString id = m_workspace.activeNoteId();
    // A hint belongs to one note, so it goes at once on a switch instead of waiting for the pause.
    if (id != m_noteId) {
        m_noteId = id;
        hide();
    }
    // The workspace tells of every keystroke and every save: only whether the document moved is
    // seen here (a walk over its shared blocks). Its text, long to make for a long note, is made
    // once the writer pauses.
    const auto& note = m_workspace.activeNote();
    std::optional<kiv::Document> document;
    if (note) document = note->document;
    if (document == m_document) return;
    m_document = std::move(document);
    // Each document change restarts the wait, so only the last one in a burst reaches
    // onDebounced().
    if (m_cancelDebounce) m_cancelDebounce();
    const std::shared_ptr<bool> alive = m_alive;
    m_cancelDebounce = service::later(m_services.clock(), kDebounceMs, [this, alive] {
        if (*alive) onDebounced();
    });
}

void SimilarNoteHintController::onDebounced() {
    // The timer has fired, so its cancel function is spent and must not be called by the next
    // change or the destructor.
    m_cancelDebounce = nullptr;
    m_debounced = m_document ? hintText(*m_document) : QString();
    evaluate();
}

void SimilarNoteHintController::evaluate() {
    if (!enabled()) {
        hide();
        return;
    }
    const auto& note = *m_workspace.activeNote();
    if (note.isNew || m_debounced.size() < kMinChars) {
        // Forgetting the last query lets the note be searched afresh once its text is long enough
        // again, even if it returns to the earlier wording.
        m_lastQuery.erase(note.id);
        hide();
        return;
    }
    const auto last = m_lastQuery.find(note.id);
    const std::optional<QString> previous =
        last == m_lastQuery.end() ? std::nullopt : std::optional<QString>(last->second);
    // Too small a change starts no search and leaves a visible hint in place.
    if (!differsEnough(previous, m_debounced)) return;
    m_lastQuery[note.id] = m_debounced;
    // Marks the newest search, so that answers to earlier ones can be recognised and dropped.
    m_query = m_debounced;
    search(note.id, m_debounced);
}

QCoro::Task<> SimilarNoteHintController::search(QString noteId, QString text) {
    const std::shared_ptr<bool> alive = m_alive;
    service::AiClient* ai = &m_services.ai();
    const QJsonArray key = service::queryKeys::aiSimilar(noteId, text, kLimit);
    // Captures copies and the client pointer but not this, so the cache may run it without
    // depending on the controller.
    service::QueryFn fetch = [ai, noteId, text](AbortSignal signal) {
        return findSimilar(ai, text, noteId, std::move(signal));
    };
    QJsonArray matches;
    try {
        QCoro::Task<QJsonValue> fetching =
            m_services.cache().fetchQuery(key, fetch, service::queryKeys::policyFor(key));
        matches = (co_await fetching).toArray();
    } catch (...) {
        // No hint for this text; the same text is not searched again.
        if (*alive && m_query == text && m_noteId == noteId) hide();
        co_return;
    }
    // The flag comes first, as no member may be read after destruction. The rest drops late
    // answers: if text A is answered after text B was searched, m_query holds B and A's matches
    // are ignored.
    if (!*alive || m_query != text || m_noteId != noteId || !enabled()) co_return;
    choose(noteId, matches);
}

void SimilarNoteHintController::choose(const QString& noteId, const QJsonArray& matches) {
    const auto& note = m_workspace.activeNote();
    if (!note) return;
    // Starts with the note itself, then gains the notes it links to and those already listed as
    // related, as suggesting them would add nothing.
    std::set<QString> skip{noteId};
    for (const QVariant& v : linkedNotes(note->document, note->entities, noteId))
        skip.insert(v.toMap().value(QStringLiteral("noteId")).toString());
    for (const QString& id : m_insights.relatedNoteIds()) skip.insert(id);
    for (const QJsonValue v : matches) {
        const QJsonObject match = v.toObject();
        const QString id = match.value(QStringLiteral("noteId")).toString();
        if (id.isEmpty() || skip.count(id)) continue;
        // The pair has a direction: "a::b" being used up does not stop "b::a" from being offered
        // while b is open.
        const QString pair = noteId + QStringLiteral("::") + id;
        // Must precede the shown-pairs check: show() records a pair as soon as it appears, so the
        // visible hint would otherwise be skipped and replaced by the next match.
        if (pair == m_pair) return;  // already on screen
        if (m_shownPairs.count(pair)) continue;
        show(match, pair);
        return;
    }
    hide();
}

void SimilarNoteHintController::show(const QJsonObject& match, const QString& pair) {
    m_shownPairs.insert(pair);
    m_pair = pair;
    m_match = match;
    Q_EMIT hintChanged();
}

// An empty m_pair means no hint, so repeated calls send no signal. The pair stays in m_shownPairs,
// so a hint hidden for any reason does not return.
void SimilarNoteHintController::hide() {
    if (m_pair.isEmpty()) return;
    m_pair.clear();
    m_match = {};
    Q_EMIT hintChanged();
}

void SimilarNoteHintController::link() {
    if (m_pair.isEmpty()) return;
    // Taken first, because the calls below may clear the match. The link gets the raw title, so an
    // untitled note is linked with an empty name, not the placeholder from title().
    const QString id = noteId();
    m_workspace.addEntityLink(
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), m_match.value(QStringLiteral("title")).toString()},
                    {QStringLiteral("type"), QStringLiteral("note")}});
    m_insights.dropRelated(id);
    close();
}

void SimilarNoteHintController::close() {
    // Adding a pair that show() already recorded changes nothing, and if the hint vanished during
    // link() this step is skipped.
    if (!m_pair.isEmpty()) m_shownPairs.insert(m_pair);
    hide();
}

}  // namespace kiv::views
