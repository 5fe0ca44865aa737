#pragma once

// The entity picker: suggestions for the typed query, the new entity it would create and its
// category, and what a submission links to the open note.

#include "views/services/entity_rows.h"
#include "views/services/notes_workspace.h"

#include <QtQml/qqmlregistration.h>
#include <QJsonArray>
#include <QObject>
#include <QPointer>

#include <map>
#include <vector>

namespace kiv::views {

/// The query as the picker compares it: white space runs made one space, trimmed, lower-cased
/// by Russian rules (ICU).
QString pickerMatchText(const QString& query);

struct EntitySuggestion {
    QJsonObject entity;
    int score = 0;  // 2 for an exact name, plus 1 for a name starting with the query
    int noteCount = 0;
};

/// The known entities not already in the note (by key) whose lower-cased name holds the query,
/// ordered by score, then note count (both descending), then name (Russian collation); at most
/// `limit`. An empty query keeps every entity. O(n log n).
std::vector<EntitySuggestion> rankEntitySuggestions(
    const QJsonArray& known, const QJsonArray& inNote,
    const std::map<QString, QStringList>& entityNoteIds, const QString& query, int limit = 8);

class EntityPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::NotesWorkspace* workspace READ workspace WRITE setWorkspace NOTIFY
                   workspaceChanged REQUIRED)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    /// The query with white space made single and trimmed, as a new entity would be named.
    Q_PROPERTY(QString typedName READ typedName NOTIFY changed)
    Q_PROPERTY(kiv::views::EntityRowsModel* suggestions READ suggestions CONSTANT)
    Q_PROPERTY(kiv::views::EntityRowsModel* noteEntities READ noteEntities CONSTANT)
    Q_PROPERTY(kiv::views::EntityRowsModel* categories READ categories CONSTANT)
    Q_PROPERTY(QString chosenCategoryId READ chosenCategoryId NOTIFY changed)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY changed)
    Q_PROPERTY(bool showCreate READ showCreate NOTIFY changed)
    Q_PROPERTY(QString createTitle READ createTitle NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString submitText READ submitText NOTIFY changed)
public:
    explicit EntityPickerController(QObject* parent = nullptr);

    [[nodiscard]] NotesWorkspace* workspace() const { return m_workspace; }
    void setWorkspace(NotesWorkspace* workspace);
    [[nodiscard]] QString query() const { return m_query; }
    /// Typing clears the selection.
    void setQuery(const QString& query);
    [[nodiscard]] QString typedName() const;
    [[nodiscard]] EntityRowsModel* suggestions() const { return m_suggestions.get(); }
    [[nodiscard]] EntityRowsModel* noteEntities() const { return m_noteEntities.get(); }
    [[nodiscard]] EntityRowsModel* categories() const { return m_categories.get(); }
    [[nodiscard]] QString chosenCategoryId() const { return m_categoryId; }
    [[nodiscard]] QString selectedKey() const { return m_selectedKey; }
    [[nodiscard]] bool showCreate() const;
    [[nodiscard]] QString createTitle() const;
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] QString submitText() const;

    /// Selects suggestion `row` and puts its name into the query.
    Q_INVOKABLE void select(int row);
    /// Chooses the new entity's category; clears the selection.
    Q_INVOKABLE void chooseCategory(const QString& id);
    /// What a submission links: the selected or exactly matching entity (id, name, type,
    /// categoryId), else a new one named by the query in the chosen category; null when nothing
    /// can be submitted.
    [[nodiscard]] Q_INVOKABLE QVariant submission() const;
    /// Links `submission` to the open note: the linked entity, or null when nothing was linked
    /// (the sheet then stays open).
    Q_INVOKABLE QVariant submit();
    Q_INVOKABLE void removeEntity(const QString& id);

Q_SIGNALS:
    void workspaceChanged();
    void changed();

private:
    void recompute();
    [[nodiscard]] const EntitySuggestion* exactMatch() const;
    [[nodiscard]] const EntitySuggestion* selected() const;

    QPointer<NotesWorkspace> m_workspace;
    QMetaObject::Connection m_connection;
    QString m_query;
    QString m_selectedKey;
    QString m_categoryId;
    std::vector<EntitySuggestion> m_ranked;
    QJsonArray m_categoryList;
    std::unique_ptr<EntityRowsModel> m_suggestions = std::make_unique<EntityRowsModel>();
    std::unique_ptr<EntityRowsModel> m_noteEntities = std::make_unique<EntityRowsModel>();
    std::unique_ptr<EntityRowsModel> m_categories = std::make_unique<EntityRowsModel>();
};

}  // namespace kiv::views
