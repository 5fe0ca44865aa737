#pragma once

// The rows the entity views show: cards of entities, the picker's suggestions, chips and
// category buttons, and the panel's section headings, group headings and empty lines, all in
// one list model so that a view lays them out in one column.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QJsonObject>

namespace kiv::views {

/// The presentation of an entity type: emoji, singular label, group label.
struct EntityTypeLook {
    QString emoji;
    QString label;
    QString groupLabel;
};
/// For "book", "project", "person", "note", "other" (anything else looks like "other").
EntityTypeLook entityTypeLook(const QString& type);
/// The fallback order of type groups: book, project, person, note, other.
const QStringList& entityGroupOrder();

struct EntityRow {
    enum class Kind { Entity, Category, Section, Group, Empty };
    Kind kind = Kind::Entity;
    QJsonObject entity;  // an entity, or a category for Kind::Category
    QString label;       // the meta label of a card, or the title of a heading / an empty line
    QString subtitle;
    int noteCount = 0;
    int count = -1;  // the number beside a heading; -1: none shown
    bool book = false;
    bool linked = false;
    bool selected = false;
    bool canAdd = false;
    bool canRemove = false;
    bool filterActive = false;
    bool operator==(const EntityRow&) const = default;
};

class EntityRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the entity controllers")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "entity", "category", "section", "group", "empty"
        EntityIdRole,
        NameRole,
        TypeRole,
        CategoryIdRole,
        EmojiRole,
        LabelRole,
        SubtitleRole,
        NoteCountRole,
        MetaRole,  // "Книга · 3 мысл. · В заметке"
        CountRole,
        LinkedRole,
        SelectedRole,
        CanAddRole,
        CanRemoveRole,
        FilterActiveRole,
        EntityRole,  // the entity (or category) as a map
    };
    Q_ENUM(Role)
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// Replaces the rows: changed rows only when the count stays, else one reset.
    void setRows(QList<EntityRow> rows);
    [[nodiscard]] const QList<EntityRow>& rows() const { return m_rows; }
    /// The meta line of a card: label, the note count with "мысл." (books) or "замет.", and
    /// "В заметке" when linked here, joined by " · ".
    static QString metaLine(const EntityRow& row);

Q_SIGNALS:
    void countChanged();

private:
    QList<EntityRow> m_rows;
};

}  // namespace kiv::views
