/*
 * Holds the page state around a notes workspace: the drawer, the entity filter and the running
 * deletion. setServices() builds the workspace and its two followers, and until it has been given
 * services the note actions do nothing. Opening a note goes through the navigation's note id
 * rather than straight to the workspace, so the address and the open note move together. Both
 * delete entries end in runDelete(), which admits one deletion at a time and finishes in a
 * coroutine that may outlive this object.
 */
#include "views/services/notes_workspace_controller.h"

#include "service/clients/notes.h"
#include "service/clients/records.h"

#include <QJsonArray>
#include <QQmlEngine>

namespace kiv::views {

NotesWorkspaceController::NotesWorkspaceController(QObject* parent) : QObject(parent) {}

// A deletion may still be suspended in deleteDetached(); clearing the shared flag tells it not to
// touch this object when it resumes. The followers are then destroyed before the workspace they
// refer to.
NotesWorkspaceController::~NotesWorkspaceController() {
    *m_alive = false;
    m_similarHint.reset();
    m_insights.reset();
}

void NotesWorkspaceController::setServices(AppServices* services) {
    // Setting the same services again keeps the workspace, and with it the open note; only a real
    // change rebuilds everything.
    if (services == m_services) return;
    // Teardown runs against the order of construction: the hint holds references to the insights
    // and the workspace, and the insights were built on the workspace.
    m_similarHint.reset();
    m_insights.reset();
    m_workspace.reset();
    m_services = services;
    if (m_services) {
        m_workspace = std::make_unique<NotesWorkspace>(*m_services);
        m_insights = std::make_unique<NoteInsights>(*m_services, *m_workspace);
        m_similarHint =
            std::make_unique<SimilarNoteHintController>(*m_services, *m_workspace, *m_insights);
        // The unique_ptrs own both objects, so the QML engine is told never to delete them itself.
        for (QObject* o :
             {static_cast<QObject*>(m_insights.get()), static_cast<QObject*>(m_similarHint.get())})
            QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
        // The title and the entities of the open note change without a new active note.
        connect(m_workspace.get(), &NotesWorkspace::activeChanged, this,
                &NotesWorkspaceController::activeNoteChanged);
        connect(m_workspace.get(), &NotesWorkspace::changed, this,
                &NotesWorkspaceController::activeNoteChanged);
    }
    // Sent last because services, workspace, insights and similarHint all notify through it;
    // bindings that re-read them find finished objects, or null when services is null.
    Q_EMIT servicesChanged();
}

void NotesWorkspaceController::setLeftDrawerOpen(bool open) {
    if (open == m_drawerOpen) return;
    m_drawerOpen = open;
    // Reset before the signal, so one drawerChanged() covers both properties and the next opening
    // starts on "content".
    if (!open) m_sidebarMode = QStringLiteral("content");
    Q_EMIT drawerChanged();
}

void NotesWorkspaceController::setLeftDrawerView(const QString& view) {
    if (view == m_drawerView) return;
    if (view != QLatin1String("notes") && view != QLatin1String("entities")) return;
    m_drawerView = view;
    Q_EMIT drawerChanged();
}

void NotesWorkspaceController::setSidebarMode(const QString& mode) {
    if (mode == m_sidebarMode) return;
    if (mode != QLatin1String("content") && mode != QLatin1String("settings")) return;
    m_sidebarMode = mode;
    Q_EMIT drawerChanged();
}

void NotesWorkspaceController::openLeftDrawer() {
    setLeftDrawerOpen(true);
}

void NotesWorkspaceController::openEntitiesPanel() {
    // The view is chosen before the drawer opens, so a listener to the opening already reads
    // "entities".
    setLeftDrawerView(QStringLiteral("entities"));
    setLeftDrawerOpen(true);
}

void NotesWorkspaceController::closeLeftDrawer() {
    setLeftDrawerOpen(false);
}

void NotesWorkspaceController::closeDrawers() {
    setLeftDrawerOpen(false);
}

QVariantList NotesWorkspaceController::activeEntities() const {
    if (!m_workspace || !m_workspace->activeNote()) return {};
    return service::normalizeEntities(m_workspace->activeNote()->entities).toVariantList();
}

QVariantMap NotesWorkspaceController::draftNote() const {
    // The dereference below relies on activeIsDraft() being true only while there is an active
    // note.
    if (!m_workspace || !m_workspace->activeIsDraft()) return {};
    const auto& note = *m_workspace->activeNote();
    return {
        {QStringLiteral("id"), note.id},
        {QStringLiteral("title"), service::shownTitle(note.title, note.document)},
        {QStringLiteral("entities"), service::normalizeEntities(note.entities).toVariantList()}};
}

QString NotesWorkspaceController::entityFilterKey() const {
    return m_entityFilter ? service::entityKey(*m_entityFilter) : QString();
}

// Entities match by key, not by whole object, so a note still passes when its copy of the entity
// differs in fields outside the key. Array items that are not objects are skipped, and a note
// without "entities" fails any filter.
bool NotesWorkspaceController::passesEntityFilter(const QJsonObject& note) const {
    if (!m_entityFilter) return true;
    const QString key = entityFilterKey();
    for (const QJsonValue e : note.value(QStringLiteral("entities")).toArray())
        if (e.isObject() && service::entityKey(e.toObject()) == key) return true;
    return false;
}

QVariant NotesWorkspaceController::activeEntityFilter() const {
    return m_entityFilter ? QVariant(m_entityFilter->toVariantMap()) : QVariant();
}

bool NotesWorkspaceController::isEntityFilterActive(const QVariantMap& entity) const {
    return m_entityFilter && service::entityKey(*m_entityFilter) ==
                                 service::entityKey(QJsonObject::fromVariantMap(entity));
}

// Sameness is decided by key: toggling an entity that has the filter's key but other details
// clears the filter instead of replacing it.
void NotesWorkspaceController::handleToggleEntityFilter(const QVariantMap& entity) {
    if (isEntityFilterActive(entity)) {
        clearEntityFilter();
        return;
    }
    m_entityFilter = QJsonObject::fromVariantMap(entity);
    Q_EMIT entityFilterChanged();
}

void NotesWorkspaceController::handleFilterByEntity(const QVariantMap& entity) {
    const QJsonObject chosen = QJsonObject::fromVariantMap(entity);
    // Whole objects are compared here, unlike in the toggle, so the same entity with newer details
    // replaces the stored one and is announced. An unset filter differs from every object, so a
    // first choice is stored even if it is empty.
    if (m_entityFilter != chosen) {
        m_entityFilter = chosen;
        Q_EMIT entityFilterChanged();
    }
    setLeftDrawerView(QStringLiteral("notes"));
    // Sent even when the view was already "notes", a case in which setLeftDrawerView() stays
    // silent.
    Q_EMIT notesTabRequested();
    setLeftDrawerOpen(true);
}

void NotesWorkspaceController::clearEntityFilter() {
    if (!m_entityFilter) return;
    m_entityFilter.reset();
    Q_EMIT entityFilterChanged();
}

void NotesWorkspaceController::openNotesPanel() {
    setLeftDrawerView(QStringLiteral("notes"));
    setLeftDrawerOpen(true);
}

// Blank ids are dropped, but an accepted id is passed on untrimmed. m_services needs no check of
// its own, because setServices() creates a workspace only for non-null services.
void NotesWorkspaceController::navigateTo(const QString& id) {
    if (!m_workspace || id.trimmed().isEmpty()) return;
    // The address drives the open: the workspace sends the pending save, then opens the note.
    m_services->navigation()->setNoteId(id, true);
}

void NotesWorkspaceController::handleSelectNote(const QString& id) {
    if (!m_workspace) return;
    // Choosing the saved note that is already open only sets the address again, with false where
    // navigateTo() passes true. A draft takes the other branch even if its id matches. The drawer
    // closes either way.
    if (id == m_workspace->activeNoteId() && !m_workspace->activeIsDraft()) {
        m_services->navigation()->setNoteId(id, false);
    } else {
        navigateTo(id);
    }
    setLeftDrawerOpen(false);
}

void NotesWorkspaceController::handleCreateNote() {
    if (!m_workspace) return;
    // The address lets go of the old note first, and flush() runs before createNote(), while the
    // new note does not yet exist.
    m_services->navigation()->setNoteId(QString(), true);
    m_workspace->flush();
    m_workspace->createNote();
    setLeftDrawerOpen(false);
}

// Following a link to the note already open does nothing, and unlike a choice from the list, the
// drawer stays as it is.
void NotesWorkspaceController::handleNavigateFromEditor(const QString& id) {
    if (!m_workspace || id == m_workspace->activeNoteId()) return;
    navigateTo(id);
}

// The wording depends on what would be lost: a draft, unsaved edits, or just the stored note. The
// first two are checked only for the active note; any other id gets the plain question. During a
// deletion the answer is empty, matching the guard in runDelete().
QString NotesWorkspaceController::deleteConfirmationText(const QString& id) const {
    if (!m_workspace || m_deleting) return {};
    if (id == m_workspace->activeNoteId()) {
        if (m_workspace->activeIsDraft()) return QStringLiteral("Удалить черновик заметки?");
        if (m_workspace->isDirty())
            return QStringLiteral(
                "Несохранённые изменения будут потеряны. Удалить заметку безвозвратно?");
    }
    return QStringLiteral("Удалить заметку безвозвратно?");
}

void NotesWorkspaceController::runDelete(const QString& id) {
    if (!m_workspace || m_deleting) return;
    // Recorded now, because the deletion can change which note is active before the coroutine
    // needs the answer.
    const bool wasActive = id == m_workspace->activeNoteId();
    // Set before the call because a QCoro task starts running at once: even a deletion that
    // finishes without suspending then clears the flag after it was set, not before. Dropping the
    // returned task does not stop the coroutine.
    m_deleting = true;
    Q_EMIT deletingChanged();
    deleteDetached(this, id, wasActive);
}

// Static, with the id taken by value: the coroutine keeps its own copy after the caller's string
// is gone, and every use of the controller visibly goes through self.
QCoro::Task<> NotesWorkspaceController::deleteDetached(NotesWorkspaceController* self, QString id,
                                                       bool wasActive) {
    // This copy keeps the flag readable even if the controller is destroyed during the wait.
    const std::shared_ptr<bool> alive = self->m_alive;
    co_await self->m_workspace->deleteNote(id);
    // Must stay the first step after the wait, since self may be dangling until the flag has been
    // checked.
    if (!*alive) co_return;
    self->m_deleting = false;
    Q_EMIT self->deletingChanged();
    if (wasActive) self->setLeftDrawerOpen(false);
}

void NotesWorkspaceController::handleDeleteNoteFromList(const QString& id) {
    runDelete(id);
}

void NotesWorkspaceController::handleDeleteNoteFromSidebar(const QString& id) {
    runDelete(id);
}

void NotesWorkspaceController::handleRetryServerError() {
    // While a retry is under way, further requests are ignored rather than started on top of it.
    if (m_workspace && !m_workspace->retrying()) m_workspace->refreshSession();
}

void NotesWorkspaceController::handleConnect() {
    if (m_workspace) m_workspace->connectToYandex();
}

bool NotesWorkspaceController::handleSaveShortcut() {
    if (!m_workspace || !m_workspace->canSave()) return false;
    m_workspace->saveActiveNote();
    return true;
}

QString NotesWorkspaceController::keepMineConfirmationText() {
    return QStringLiteral("Версия на сервере будет заменена вашим текстом. Продолжить?");
}

}  // namespace kiv::views
