#pragma once

// The note list panel's logic: the search typed into it (sent to the service 250 ms after the
// last key), the group mode, the entity filter applied to the notes shown, the draft card, the
// next pages and the texts of its empty states. The rows themselves are a NoteListModel.

#include "views/services/note_list_model.h"
#include "views/services/notes_workspace_controller.h"
#include "views/services/swipe_to_delete.h"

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
    /// The one card (note id, or the draft's) whose delete button is swiped open; "" for none.
    Q_PROPERTY(QString swipeOpen READ swipeOpen NOTIFY swipeChanged)
    /// The card that follows a finger now ("" for none) and how far it is moved left.
    Q_PROPERTY(QString swipeDragId READ swipeDragId NOTIFY swipeChanged)
    Q_PROPERTY(double swipeOffset READ swipeOffset NOTIFY swipeChanged)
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

    // Swipe to delete (touch layout only; the card's chip row and controls never start one).
    [[nodiscard]] QString swipeOpen() const { return m_swipeOpen; }
    [[nodiscard]] QString swipeDragId() const { return m_swipe.dragging() ? m_swipeId : QString(); }
    [[nodiscard]] double swipeOffset() const { return m_swipe.dragging() ? m_swipe.offset() : 0; }
    /// A touch press on card `noteId` at scene position (x, y). Ignored outside touch layout.
    Q_INVOKABLE void swipePress(const QString& noteId, double x, double y);
    /// Gives whether the card follows the finger. The drag closes any other open card.
    Q_INVOKABLE bool swipeMove(double x, double y);
    /// Ends the gesture: the button stays open from 34 px on, else closes.
    Q_INVOKABLE void swipeRelease(double x, double y);
    /// The gesture was taken away (the list scrolls): the buttons stay as they were.
    Q_INVOKABLE void swipeCancel();
    /// Closes the open button, if any.
    Q_INVOKABLE void closeSwipe();
    /// A click (or Enter, Space) on card `noteId`: opens the note, except that the click ending
    /// a swipe is dropped and, in touch layout, a click on an open card only closes it.
    Q_INVOKABLE void activateCard(const QString& noteId);

    static constexpr qint64 kSearchDelayMs = 250;

Q_SIGNALS:
    void controllerChanged();
    void searchChanged();
    void groupModeChanged();
    void stateChanged();
    void swipeChanged();

private:
    void setSwipeOpen(const QString& noteId);
    [[nodiscard]] bool touchLayout() const;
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
    SwipeToDelete m_swipe;
    QString m_swipeId;  // the card under the finger
    QString m_swipeOpen;
    QString m_swallowClick;  // the card whose next click ended a drag
    QString m_seenActive;    // the active and deleting notes when the buttons last closed for them
    QString m_seenDeleting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
