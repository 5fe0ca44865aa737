#pragma once

#include "views/services/note_insights.h"
#include "views/services/notes_workspace.h"
#include "views/services/similar_note_hint_controller.h"

#include <QtQml/qqmlregistration.h>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

#include <memory>

namespace kiv::views {

/// The page side of the notes view: wraps the workspace with the drawer state, the
/// confirmations before deleting and the navigation actions that keep the address's "noteId" in
/// step with the open note. Lives as long as the notes view.
class NotesWorkspaceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::AppServices* services READ services WRITE setServices NOTIFY
                   servicesChanged REQUIRED)
    Q_PROPERTY(kiv::views::NotesWorkspace* workspace READ workspace NOTIFY servicesChanged)
    /// The note's details with its AI insights, and the similar-note hint.
    Q_PROPERTY(kiv::views::NoteInsights* insights READ insights NOTIFY servicesChanged)
    Q_PROPERTY(
        kiv::views::SimilarNoteHintController* similarHint READ similarHint NOTIFY servicesChanged)
    Q_PROPERTY(bool drawerOpen READ drawerOpen WRITE setDrawerOpen NOTIFY drawerChanged)
    Q_PROPERTY(bool leftDrawerOpen READ leftDrawerOpen WRITE setLeftDrawerOpen NOTIFY drawerChanged)
    Q_PROPERTY(bool anyDrawerOpen READ leftDrawerOpen NOTIFY drawerChanged)
    Q_PROPERTY(
        QString leftDrawerView READ leftDrawerView WRITE setLeftDrawerView NOTIFY drawerChanged)
    Q_PROPERTY(QString sidebarMode READ sidebarMode WRITE setSidebarMode NOTIFY drawerChanged)
    /// The active note's entities (normalised), empty without one.
    Q_PROPERTY(QVariantList activeEntities READ activeEntities NOTIFY activeNoteChanged)
    /// For a draft: `id`, its shown title, `entities`; else an empty map.
    Q_PROPERTY(QVariantMap draftNote READ draftNote NOTIFY activeNoteChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    /// The entity the note list is filtered by (an object), or null.
    Q_PROPERTY(QVariant activeEntityFilter READ activeEntityFilter NOTIFY entityFilterChanged)
public:
    explicit NotesWorkspaceController(QObject* parent = nullptr);
    ~NotesWorkspaceController() override;

    [[nodiscard]] AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    [[nodiscard]] NotesWorkspace* workspace() const { return m_workspace.get(); }
    [[nodiscard]] NoteInsights* insights() const { return m_insights.get(); }
    [[nodiscard]] SimilarNoteHintController* similarHint() const { return m_similarHint.get(); }
    [[nodiscard]] bool leftDrawerOpen() const { return m_drawerOpen; }
    /// Closing the drawer also brings back its content layer.
    void setLeftDrawerOpen(bool open);
    [[nodiscard]] QString leftDrawerView() const { return m_drawerView; }
    /// "notes" or "entities"; anything else is ignored.
    void setLeftDrawerView(const QString& view);
    [[nodiscard]] QString sidebarMode() const { return m_sidebarMode; }
    /// "content" or "settings"; anything else is ignored.
    void setSidebarMode(const QString& mode);
    [[nodiscard]] bool drawerOpen() const { return m_drawerOpen; }
    void setDrawerOpen(bool open) { setLeftDrawerOpen(open); }
    /// The filter's entity key; empty without a filter.
    [[nodiscard]] QString entityFilterKey() const;
    [[nodiscard]] QVariantList activeEntities() const;
    [[nodiscard]] QVariantMap draftNote() const;
    [[nodiscard]] bool deleting() const { return m_deleting; }

    Q_INVOKABLE void openLeftDrawer();
    Q_INVOKABLE void openNotesPanel();
    Q_INVOKABLE void openEntitiesPanel();
    Q_INVOKABLE void closeLeftDrawer();
    Q_INVOKABLE void closeDrawers();
    /// Whether the summary `note` carries an entity with the filter's key (always without one).
    [[nodiscard]] bool passesEntityFilter(const QJsonObject& note) const;
    Q_INVOKABLE void handleSelectNote(const QString& id);
    Q_INVOKABLE void handleCreateNote();
    Q_INVOKABLE void handleNavigateFromEditor(const QString& id);
    /// The question to ask before deleting `id` from the list; empty when no delete may start.
    Q_INVOKABLE QString deleteConfirmationText(const QString& id) const;
    /// Deletes after the user said yes to `deleteConfirmationText`.
    Q_INVOKABLE void handleDeleteNoteFromList(const QString& id);
    Q_INVOKABLE void handleDeleteNoteFromSidebar(const QString& id);
    Q_INVOKABLE void handleRetryServerError();
    Q_INVOKABLE void handleConnect();
    /// Cmd/Ctrl+S: saves at once while a save is possible. Answers whether it was handled.
    Q_INVOKABLE bool handleSaveShortcut();
    [[nodiscard]] QVariant activeEntityFilter() const;
    [[nodiscard]] const std::optional<QJsonObject>& entityFilter() const { return m_entityFilter; }
    /// Whether `entity`'s key is the filter's key.
    Q_INVOKABLE bool isEntityFilterActive(const QVariantMap& entity) const;
    /// Clears the filter when `entity` is it, else makes `entity` the filter.
    Q_INVOKABLE void handleToggleEntityFilter(const QVariantMap& entity);
    /// Makes `entity` the filter, opens the drawer on its notes tab.
    Q_INVOKABLE void handleFilterByEntity(const QVariantMap& entity);
    Q_INVOKABLE void clearEntityFilter();

    /// The question asked before "keep mine" after a version conflict.
    Q_INVOKABLE static QString keepMineConfirmationText();

Q_SIGNALS:
    void servicesChanged();
    void drawerChanged();
    void activeNoteChanged();
    void deletingChanged();
    void entityFilterChanged();
    /// The drawer should show its notes tab (an entity filter was chosen from elsewhere).
    void notesTabRequested();

private:
    void runDelete(const QString& id);
    static QCoro::Task<> deleteDetached(NotesWorkspaceController* self, QString id, bool wasActive);
    void navigateTo(const QString& id);

    AppServices* m_services = nullptr;
    std::unique_ptr<NotesWorkspace> m_workspace;
    // After the workspace: they go first and follow it while they live.
    std::unique_ptr<NoteInsights> m_insights;
    std::unique_ptr<SimilarNoteHintController> m_similarHint;
    bool m_drawerOpen = false;
    QString m_drawerView = QStringLiteral("notes");
    QString m_sidebarMode = QStringLiteral("content");
    bool m_deleting = false;
    std::optional<QJsonObject> m_entityFilter;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
