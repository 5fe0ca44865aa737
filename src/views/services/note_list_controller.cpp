/*
 * Feeds the note list panel: a new controller, a settled search, a group mode or a reset list ends
 * in rebuild(), which picks the source notes, filters them by entity and hands them to the model.
 * Without a typed search the notes come from the workspace's list; with one they come from
 * m_search, the query for m_settled. m_typed runs ahead of m_settled during the debounce delay,
 * and the state getters compare the two. The swipe methods keep separate state and leave the rows
 * alone. Work that can outlive the object holds a copy of m_alive and checks it first.
 */
#include "views/services/note_list_controller.h"

#include "service/cache/notes_list.h"
#include "service/clients/records.h"
#include "service/core/russian_text.h"
#include "views/services/app_services.h"
#include "views/services/layout_context.h"

#include <QJsonArray>

namespace kiv::views {
namespace {

// Flattens the pages in their order: pages holding [a, b] and [c] give a, b, c. A value of another
// shape gives an empty list, and entries that are not objects are skipped.
QList<QJsonObject> pageNotes(const QJsonValue& data) {
    QList<QJsonObject> out;
    for (const QJsonValue page : data.toObject().value(QStringLiteral("pages")).toArray())
        for (const QJsonValue note : page.toObject().value(QStringLiteral("notes")).toArray())
            if (note.isObject()) out.push_back(note.toObject());
    return out;
}

}  // namespace

NoteListController::NoteListController(QObject* parent)
    : QObject(parent), m_model(std::make_unique<NoteListModel>()) {}

NoteListController::~NoteListController() {
    *m_alive = false;
    // A suspended fetchMore() cannot be cancelled here, so it relies on the flag above; the timer
    // can, and its callback checks the flag as well.
    if (m_cancelDebounce) m_cancelDebounce();
}

AppServices* NoteListController::services() const {
    return m_controller ? m_controller->services() : nullptr;
}

NotesWorkspace* NoteListController::workspace() const {
    return m_controller ? m_controller->workspace() : nullptr;
}

void NoteListController::setController(NotesWorkspaceController* controller) {
    if (controller == m_controller) return;
    for (const auto& link : std::as_const(m_links)) disconnect(link);
    m_links.clear();
    // The pending timer and the query were made with the old controller's services, so both go
    // before m_controller changes. m_settled stays, which lets the search be watched again below.
    if (m_cancelDebounce) std::exchange(m_cancelDebounce, {})();
    m_search.reset();
    m_controller = controller;
    if (m_controller) {
        m_links << connect(m_controller, &NotesWorkspaceController::entityFilterChanged, this,
                           &NoteListController::rebuild);
        m_links << connect(m_controller, &NotesWorkspaceController::activeNoteChanged, this,
                           &NoteListController::stateChanged);
        if (AppServices* s = services())
            m_links << connect(s->layout(), &LayoutContext::touchLayoutChanged, this,
                               &NoteListController::closeSwipe);
        m_links << connect(m_controller, &NotesWorkspaceController::servicesChanged, this, [this] {
            // A new workspace: follow its list instead of the old one.
            NotesWorkspaceController* c = m_controller;
            // Cleared so that setController(c) does not take its early return for an unchanged
            // controller and really reconnects everything.
            m_controller = nullptr;
            setController(c);
        });
        if (NotesWorkspace* ws = workspace()) {
            m_links << connect(ws->notes(), &QAbstractItemModel::modelReset, this,
                               &NoteListController::rebuild);
            // The workspace changes with every key typed into the note: regroup only when the
            // storage session came or went.
            m_links << connect(ws, &NotesWorkspace::changed, this, [this] {
                NotesWorkspace* w = workspace();
                // A note opened or deleted elsewhere leaves no button open.
                if (w &&
                    (w->activeNoteId() != m_seenActive || w->deletingNoteId() != m_seenDeleting)) {
                    // Remembering both ids closes the button once per change; otherwise every key
                    // typed into the note would close it again.
                    m_seenActive = w->activeNoteId();
                    m_seenDeleting = w->deletingNoteId();
                    closeSwipe();
                }
                // m_authenticated is what the last rebuild() saw, so a difference means the
                // session came or went since.
                if (w && w->authenticated() != m_authenticated) {
                    // watchSearch() makes no query without a session, so a search settled before
                    // the session came is started here.
                    if (!m_settled.isEmpty() && !m_search) watchSearch();
                    rebuild();
                } else {
                    Q_EMIT stateChanged();
                }
            });
        }
    }
    if (!m_settled.isEmpty()) watchSearch();
    Q_EMIT controllerChanged();
    rebuild();
}

void NoteListController::setSearchText(const QString& text) {
    if (text == m_typed) return;
    m_typed = text;
    Q_EMIT searchChanged();
    closeSwipe();
    if (m_cancelDebounce) std::exchange(m_cancelDebounce, {})();
    const QString trimmed = m_typed.trimmed();
    // Text that trims to the settled search needs no request: going from "ab" to "ab " only
    // changes m_typed. Typing "a" and then "ab" within the delay cancels the first timer and
    // settles once, on "ab".
    if (trimmed != m_settled && services()) {
        const std::shared_ptr<bool> alive = m_alive;
        m_cancelDebounce = service::later(services()->clock(), kSearchDelayMs, [this, alive] {
            if (!*alive) return;
            m_cancelDebounce = {};
            settle();
        });
    }
    // Runs at once, before the delay ends: cleared text brings the workspace's list back
    // immediately, while a new search shows no rows until it settles.
    rebuild();
}

void NoteListController::settle() {
    const QString trimmed = m_typed.trimmed();
    if (trimmed == m_settled) return;
    m_settled = trimmed;
    // A page still on its way belongs to the previous search and must not count as loading for
    // this one.
    m_loadingMore = false;
    watchSearch();
    rebuild();
}

// Replaces the query with one for m_settled. m_search stays null without services, workspace,
// session or settled text, so its readers check for null.
void NoteListController::watchSearch() {
    m_search.reset();
    AppServices* s = services();
    if (!s || m_settled.isEmpty() || !workspace() || !workspace()->authenticated()) return;
    m_search.reset(service::watchNotesList(s->cache(), s->backend(), m_settled));
    connect(m_search.get(), &service::Query::changed, this, &NoteListController::rebuild);
}

void NoteListController::setGroupMode(GroupMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    Q_EMIT groupModeChanged();
    closeSwipe();
    rebuild();
}

bool NoteListController::touchLayout() const {
    AppServices* s = services();
    return s && s->layout()->touchLayout();
}

void NoteListController::setSwipeOpen(const QString& noteId) {
    if (noteId == m_swipeOpen) return;
    m_swipeOpen = noteId;
    Q_EMIT swipeChanged();
}

void NoteListController::swipePress(const QString& noteId, double x, double y) {
    if (!touchLayout() || noteId.isEmpty()) return;
    m_swipeId = noteId;
    // A drag may end without a click; a mark left from it would swallow the click of this new
    // press.
    m_swallowClick.clear();
    m_swipe.press(x, y, m_swipeOpen == noteId);
}

bool NoteListController::swipeMove(double x, double y) {
    if (!m_swipe.tracking()) return false;
    const double before = m_swipe.offset();
    const bool wasDragging = m_swipe.dragging();
    if (!m_swipe.move(x, y)) return false;
    // The move that turns the press into a drag closes another card's button. Either branch
    // signals once, and later moves signal only when the offset changed.
    if (!wasDragging && !m_swipeOpen.isEmpty() && m_swipeOpen != m_swipeId) {
        m_swipeOpen.clear();  // one open card at a time
        Q_EMIT swipeChanged();
    } else if (!wasDragging || m_swipe.offset() != before) {
        Q_EMIT swipeChanged();
    }
    return true;
}

void NoteListController::swipeRelease(double x, double y) {
    if (!m_swipe.tracking()) return;
    const bool wasDragging = m_swipe.dragging();
    const SwipeToDelete::Outcome outcome = m_swipe.release(x, y);
    if (outcome.swallowClick) m_swallowClick = m_swipeId;
    const QString before = m_swipeOpen;
    if (outcome.open) {
        m_swipeOpen = m_swipeId;
    } else if (m_swipeOpen == m_swipeId) {
        // Only this card's button closes; one open on another card is left as it is.
        m_swipeOpen.clear();
    }
    // After a drag the signal is needed even if the open card is the same, because swipeDragId and
    // swipeOffset fall back to "" and 0.
    if (wasDragging || before != m_swipeOpen) Q_EMIT swipeChanged();
}

void NoteListController::swipeCancel() {
    if (!m_swipe.tracking()) return;
    const bool wasDragging = m_swipe.dragging();
    m_swipe.cancel();
    if (wasDragging) Q_EMIT swipeChanged();
}

void NoteListController::closeSwipe() {
    if (m_swipe.tracking()) m_swipe.cancel();
    setSwipeOpen(QString());
}

void NoteListController::activateCard(const QString& noteId) {
    // The mark works once and only for its own card; a click on another card clears it and goes
    // on.
    if (m_swallowClick == noteId && !noteId.isEmpty()) {
        m_swallowClick.clear();
        return;
    }
    m_swallowClick.clear();
    if (touchLayout() && m_swipeOpen == noteId && !noteId.isEmpty()) {
        closeSwipe();
        return;
    }
    if (m_controller) m_controller->handleSelectNote(noteId);
}

QString NoteListController::groupModeName(GroupMode mode) {
    switch (mode) {
        case GroupMode::Day:
            return QStringLiteral("Дни");
        case GroupMode::Week:
            return QStringLiteral("Недели");
        case GroupMode::Month:
            return QStringLiteral("Месяцы");
    }
    return {};
}

bool NoteListController::loading() const {
    NotesWorkspace* ws = workspace();
    if (!ws || !ws->authenticated()) return false;
    if (!searching()) return ws->loadingNotes() && !m_loadingMore;
    // Text still waiting for the delay counts as loading, which keeps "nothing found" from showing
    // before the service was asked.
    if (m_typed.trimmed() != m_settled) return true;
    // A missing query or a result that is not yet an object is loading too. Fetching the next page
    // is not: it has its own flag, and the rows stay.
    return !m_search || !m_search->json().isObject() || (m_search->fetching() && !m_loadingMore);
}

bool NoteListController::hasMore() const {
    NotesWorkspace* ws = workspace();
    if (!ws || !ws->authenticated()) return false;
    if (!searching()) return ws->hasMoreNotes();
    // Until the typed text settles, the query's next page would belong to the previous search.
    if (m_typed.trimmed() != m_settled || !m_search) return false;
    return service::hasNextNotesPage(m_search->json());
}

// Matches the draft here, against the typed text, without waiting for the delay. Title "План" with
// entity "Иван" is compared as "план иван", so the query "иван" finds it.
bool NoteListController::draftShown() const {
    if (!m_controller) return false;
    const QVariantMap draft = m_controller->draftNote();
    if (draft.isEmpty()) return false;
    const QString query = service::lowerRu(m_typed.trimmed());
    if (query.isEmpty()) return true;
    QStringList words{draft.value(QStringLiteral("title")).toString()};
    for (const QVariant& e : draft.value(QStringLiteral("entities")).toList())
        words << e.toMap().value(QStringLiteral("name")).toString();
    return service::lowerRu(words.join(QLatin1Char(' '))).contains(query);
}

QString NoteListController::draftHint() const {
    if (!m_controller || !draftShown()) return {};
    if (!m_controller->entityFilter()) return {};
    const QVariantMap filter = m_controller->activeEntityFilter().toMap();
    // One entity of the draft that is active in the filter is enough for no hint.
    for (const QVariant& e : m_controller->draftNote().value(QStringLiteral("entities")).toList())
        if (m_controller->isEntityFilterActive(e.toMap())) return {};
    return QStringLiteral("Чтобы этот черновик попал в текущий фильтр, привяжите сущность «%1».")
        .arg(filter.value(QStringLiteral("name")).toString());
}

bool NoteListController::showSkeleton() const {
    return loading() && m_model->noteCount() == 0 && !draftShown();
}

QString NoteListController::emptyText() const {
    NotesWorkspace* ws = workspace();
    if (!ws) return {};
    // Asked before loading(), which is false without a session and would let a "nothing here" text
    // through.
    if (!ws->authenticated())
        return QStringLiteral("Connect to storage backend to fetch the live note list.");
    if (loading() || m_model->noteCount() > 0 || draftShown()) return {};
    if (searching()) return QStringLiteral("Ничего не найдено.");
    // m_controller needs no null check here, since workspace() gives null without it.
    if (!m_controller->entityFilterKey().isEmpty())
        return QStringLiteral("По этой сущности заметок пока нет.");
    return QStringLiteral("No notes yet. Create one and press Save.");
}

void NoteListController::fetchMore() {
    AppServices* s = services();
    if (!s || m_loadingMore || !hasMore()) return;
    m_loadingMore = true;
    Q_EMIT stateChanged();
    const QString search = searching() ? m_settled : QString();
    // The lambda captures nothing on purpose: the coroutine frame keeps copies of its parameters,
    // whereas captures would die with the temporary lambda at the first suspension.
    [](NoteListController* self, service::QueryClient* cache, service::BackendClient* backend,
       QString search, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
            co_await service::fetchNextNotesPage(*cache, *backend, search);
        } catch (...) {
            // The list keeps its pages; the sentinel asks again when it is seen again.
        }
        // The controller may be gone after the wait, so self is touched only past this check.
        // Success and failure both clear the flag, which allows another attempt.
        if (!*alive) co_return;
        self->m_loadingMore = false;
        self->rebuild();
    }(this, &s->cache(), &s->backend(), search, m_alive);
}

void NoteListController::refresh() {
    rebuild();
}

void NoteListController::rebuild() {
    NotesWorkspace* ws = workspace();
    QList<QJsonObject> notes;
    m_authenticated = ws && ws->authenticated();
    if (m_authenticated) {
        // Three cases: the workspace's rows, the settled search's rows, or none while the typed
        // text has not settled.
        if (!searching()) {
            notes = ws->notes()->rows();
        } else if (m_typed.trimmed() == m_settled) {
            if (!m_search) watchSearch();
            if (m_search) {
                notes = pageNotes(m_search->json());
                // Entities are normalised before the entity filter below reads the notes.
                for (QJsonObject& note : notes)
                    note.insert(QStringLiteral("entities"),
                                service::normalizeEntities(note.value(QStringLiteral("entities"))));
            }
        }
        // The filter sees only the pages loaded so far, so the list can be empty while hasMore()
        // is still true.
        if (m_controller && !m_controller->entityFilterKey().isEmpty()) {
            QList<QJsonObject> kept;
            for (const QJsonObject& note : std::as_const(notes))
                if (m_controller->passesEntityFilter(note)) kept.push_back(note);
            notes = std::move(kept);
        }
    }
    const qint64 now =
        services() ? services()->clock().nowMs() : QDateTime::currentMSecsSinceEpoch();
    // The cast goes by number, so this class's GroupMode values must match those of the enum in
    // the namespace.
    m_model->setNotes(std::move(notes), static_cast<views::GroupMode>(m_mode), now);
    // Comes after setNotes() because emptyText and showSkeleton read the model's note count.
    Q_EMIT stateChanged();
}

}  // namespace kiv::views
