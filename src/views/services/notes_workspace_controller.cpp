#include "views/services/notes_workspace_controller.h"

#include "service/clients/records.h"

#include <QQmlEngine>

namespace kiv::views {

NotesWorkspaceController::NotesWorkspaceController(QObject* parent) : QObject(parent) {}

NotesWorkspaceController::~NotesWorkspaceController() {
    *m_alive = false;
    m_similarHint.reset();
    m_insights.reset();
}

void NotesWorkspaceController::setServices(AppServices* services) {
    if (services == m_services) return;
    m_similarHint.reset();
    m_insights.reset();
    m_workspace.reset();
    m_services = services;
    if (m_services) {
        m_workspace = std::make_unique<NotesWorkspace>(*m_services);
        m_insights = std::make_unique<NoteInsights>(*m_services, *m_workspace);
        m_similarHint =
            std::make_unique<SimilarNoteHintController>(*m_services, *m_workspace, *m_insights);
        for (QObject* o :
             {static_cast<QObject*>(m_insights.get()), static_cast<QObject*>(m_similarHint.get())})
            QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
    }
    Q_EMIT servicesChanged();
}

void NotesWorkspaceController::setDrawerOpen(bool open) {
    if (open == m_drawerOpen) return;
    m_drawerOpen = open;
    Q_EMIT drawerChanged();
}

QVariant NotesWorkspaceController::activeEntityFilter() const {
    return m_entityFilter ? QVariant(m_entityFilter->toVariantMap()) : QVariant();
}

bool NotesWorkspaceController::isEntityFilterActive(const QVariantMap& entity) const {
    return m_entityFilter && service::entityKey(*m_entityFilter) ==
                                 service::entityKey(QJsonObject::fromVariantMap(entity));
}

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
    if (m_entityFilter != chosen) {
        m_entityFilter = chosen;
        Q_EMIT entityFilterChanged();
    }
    Q_EMIT notesTabRequested();
    setDrawerOpen(true);
}

void NotesWorkspaceController::clearEntityFilter() {
    if (!m_entityFilter) return;
    m_entityFilter.reset();
    Q_EMIT entityFilterChanged();
}

void NotesWorkspaceController::openNotesPanel() {
    setDrawerOpen(true);
}

void NotesWorkspaceController::navigateTo(const QString& id) {
    if (!m_workspace || id.trimmed().isEmpty()) return;
    // The address drives the open: the workspace sends the pending save, then opens the note.
    m_services->navigation()->setNoteId(id, true);
}

void NotesWorkspaceController::handleSelectNote(const QString& id) {
    if (!m_workspace) return;
    if (id == m_workspace->activeNoteId() && !m_workspace->activeIsDraft()) {
        m_services->navigation()->setNoteId(id, false);
    } else {
        navigateTo(id);
    }
    setDrawerOpen(false);
}

void NotesWorkspaceController::handleCreateNote() {
    if (!m_workspace) return;
    m_services->navigation()->setNoteId(QString(), true);
    m_workspace->flush();
    m_workspace->createNote();
    setDrawerOpen(false);
}

void NotesWorkspaceController::handleNavigateFromEditor(const QString& id) {
    if (!m_workspace || id == m_workspace->activeNoteId()) return;
    navigateTo(id);
}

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
    const bool wasActive = id == m_workspace->activeNoteId();
    m_deleting = true;
    Q_EMIT deletingChanged();
    const QString copy = id;
    deleteDetached(this, copy, wasActive);
}

QCoro::Task<> NotesWorkspaceController::deleteDetached(NotesWorkspaceController* self, QString id,
                                                       bool wasActive) {
    const std::shared_ptr<bool> alive = self->m_alive;
    co_await self->m_workspace->deleteNote(id);
    if (!*alive) co_return;
    self->m_deleting = false;
    Q_EMIT self->deletingChanged();
    if (wasActive) self->setDrawerOpen(false);
}

void NotesWorkspaceController::handleDeleteNoteFromList(const QString& id) {
    runDelete(id);
}

void NotesWorkspaceController::handleDeleteNoteFromSidebar(const QString& id) {
    runDelete(id);
}

void NotesWorkspaceController::handleRetryServerError() {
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
