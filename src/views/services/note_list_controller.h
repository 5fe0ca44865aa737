#pragma once

// The note list panel's logic: the search typed into it (sent to the service 250 ms after the
// last key), the group mode, the entity filter applied to the notes shown, the draft card, the
// next pages and the texts of its empty states. The rows themselves are a NoteListModel.

#include "views/services/note_list_model.h"
#include "views/services/notes_workspace_controller.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kiv::service {
class Query;
}

namespace kiv::views {

class NoteListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::NotesWorkspaceController* controller READ controller WRITE setController
                   NOTIFY controllerChanged REQUIRED)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
    Q_PROPERTY(GroupMode groupMode READ groupMode WRITE setGroupMode NOTIFY groupModeChanged)
    Q_PROPERTY(QString groupModeLabel READ groupModeLabel NOTIFY groupModeChanged)
    Q_PROPERTY(kiv::views::NoteListModel* model READ model CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool draftShown READ draftShown NOTIFY stateChanged)
    /// The hint under the draft when the filter's entity is missing from it; empty otherwise.
    Q_PROPERTY(QString draftHint READ draftHint NOTIFY stateChanged)
    /// The text of the empty card ("Ничего не найдено." …); empty while there is something to show.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool showSkeleton READ showSkeleton NOTIFY stateChanged)
public:
    enum class GroupMode { Day, Week, Month };
    Q_ENUM(GroupMode)

    explicit NoteListController(QObject* parent = nullptr);
    ~NoteListController() override;

    [[nodiscard]] NotesWorkspaceController* controller() const { return m_controller; }
    void setController(NotesWorkspaceController* controller);
    [[nodiscard]] QString searchText() const { return m_typed; }
    /// The text as typed; the service is asked 250 ms after the last change of its trimmed form.
    void setSearchText(const QString& text);
    [[nodiscard]] GroupMode groupMode() const { return m_mode; }
    void setGroupMode(GroupMode mode);
    [[nodiscard]] QString groupModeLabel() const { return groupModeName(m_mode); }
    [[nodiscard]] NoteListModel* model() const { return m_model.get(); }
    [[nodiscard]] bool searching() const { return !m_typed.trimmed().isEmpty(); }
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool hasMore() const;
    [[nodiscard]] bool loadingMore() const { return m_loadingMore; }
    [[nodiscard]] bool draftShown() const;
    [[nodiscard]] QString draftHint() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] bool showSkeleton() const;
    /// The search the service was last asked for (trimmed); empty while none.
    [[nodiscard]] QString settledSearch() const { return m_settled; }

    /// "Дни", "Недели", "Месяцы".
    Q_INVOKABLE static QString groupModeName(GroupMode mode);
    /// Asks for the next page of what is shown, unless one is loading or none is left.
    Q_INVOKABLE void fetchMore();
    /// Regroups against the current day (the list calls it when it is shown again).
    Q_INVOKABLE void refresh();

    static constexpr qint64 kSearchDelayMs = 250;

Q_SIGNALS:
    void controllerChanged();
    void searchChanged();
    void groupModeChanged();
    void stateChanged();

private:
    void settle();
    void watchSearch();
    void rebuild();
    [[nodiscard]] AppServices* services() const;
    [[nodiscard]] NotesWorkspace* workspace() const;

    QPointer<NotesWorkspaceController> m_controller;
    std::unique_ptr<NoteListModel> m_model;
    QString m_typed;
    QString m_settled;
    GroupMode m_mode = GroupMode::Day;
    std::unique_ptr<service::Query> m_search;
    std::function<void()> m_cancelDebounce;
    bool m_loadingMore = false;
    bool m_authenticated = false;
    QList<QMetaObject::Connection> m_links;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
