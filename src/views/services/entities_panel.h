#pragma once

// The entities tab of the drawer: the books, the open note's entities and the catalogue in
// groups, all narrowed by one search, as one column of rows.

#include "views/services/entity_rows.h"
#include "views/services/notes_workspace_controller.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

namespace kiv::views {

/// The rows of the panel for `search` (see EntitiesPanelController). O(n log n).
QList<EntityRow> entitiesPanelRows(const QJsonArray& known, const QJsonArray& active,
                                   const QJsonArray& categories,
                                   const std::map<QString, QStringList>& entityNoteIds,
                                   const QString& search,
                                   const std::function<bool(const QJsonObject&)>& isFilter = {});

class EntitiesPanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::NotesWorkspaceController* controller READ controller WRITE setController
                   NOTIFY controllerChanged REQUIRED)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(kiv::views::EntityRowsModel* rows READ rows CONSTANT)
    /// The name of the entity the note list is filtered by; empty without a filter.
    Q_PROPERTY(QString filterName READ filterName NOTIFY filterChanged)
public:
    explicit EntitiesPanelController(QObject* parent = nullptr);

    [[nodiscard]] NotesWorkspaceController* controller() const { return m_controller; }
    void setController(NotesWorkspaceController* controller);
    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString& search);
    [[nodiscard]] EntityRowsModel* rows() const { return m_rows.get(); }
    [[nodiscard]] QString filterName() const;

    /// Links catalogue entity `entity` (its id, name, type and category) to the open note.
    Q_INVOKABLE void add(const QVariantMap& entity);
    Q_INVOKABLE void remove(const QString& id);
    /// Filters the note list by `entity` and shows the drawer's notes tab.
    Q_INVOKABLE void filterBy(const QVariantMap& entity);
    Q_INVOKABLE void clearFilter();

Q_SIGNALS:
    void controllerChanged();
    void searchChanged();
    void filterChanged();

private:
    void follow();
    void recompute();

    QPointer<NotesWorkspaceController> m_controller;
    QList<QMetaObject::Connection> m_connections;
    QString m_search;
    std::unique_ptr<EntityRowsModel> m_rows = std::make_unique<EntityRowsModel>();
};

}  // namespace kiv::views
