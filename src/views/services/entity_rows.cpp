/*
 * Turns entity rows into the values a list delegate reads. A caller hands a whole list to setRows,
 * which compares it with the rows held and reports the smallest change it can. Views then ask
 * data() for one role at a time, and the strings for type, emoji and meta line are worked out on
 * each call from the row, so nothing derived is stored. roleNames gives the names under which QML
 * sees those roles.
 */
#include "views/services/entity_rows.h"

namespace kiv::views {

EntityTypeLook entityTypeLook(const QString& type) {
    if (type == QLatin1String("book"))
        return {QStringLiteral("📚"), QStringLiteral("Книга"), QStringLiteral("Книги")};
    if (type == QLatin1String("project"))
        return {QStringLiteral("🚀"), QStringLiteral("Проект"), QStringLiteral("Проекты")};
    if (type == QLatin1String("person"))
        return {QStringLiteral("👤"), QStringLiteral("Человек"), QStringLiteral("Люди")};
    if (type == QLatin1String("note"))
        return {QStringLiteral("📝"), QStringLiteral("Заметка"), QStringLiteral("Заметки")};
    // An empty type ends here too, so an entity without a "type" field still gets a look.
    return {QStringLiteral("🟡"), QStringLiteral("Другое"), QStringLiteral("Другое")};
}

const QStringList& entityGroupOrder() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList order{"book", "project", "person", "note", "other"};
    return order;
}

int EntityRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: items have no children, so a valid parent has to report 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString EntityRowsModel::metaLine(const EntityRow& row) {
    // Empty parts are left out before joining, so no stray separator appears: an unlabelled,
    // unlinked row with 2 notes that is not a book gives "2 замет.", and a row with nothing to say
    // gives an empty string.
    QStringList parts;
    if (!row.label.isEmpty()) parts << row.label;
    if (row.noteCount > 0)
        parts << QStringLiteral("%1 %2")
                     .arg(row.noteCount)
                     .arg(row.book ? QStringLiteral("мысл.") : QStringLiteral("замет."));
    if (row.linked) parts << QStringLiteral("В заметке");
    return parts.join(QStringLiteral(" · "));
}

QVariant EntityRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const EntityRow& row = m_rows[index.row()];
    // A missing key yields an empty string, so rows without an entity, such as headings, answer
    // the id, name and type roles with "".
    const auto field = [&row](const char* name) {
        return row.entity.value(QLatin1String(name)).toString();
    };
    switch (role) {
        case KindRole:
            // There is no default here, which lets a compiler warn when a new Kind is added
            // without a name for QML.
            switch (row.kind) {
                case EntityRow::Kind::Entity:
                    return QStringLiteral("entity");
                case EntityRow::Kind::Category:
                    return QStringLiteral("category");
                case EntityRow::Kind::Section:
                    return QStringLiteral("section");
                case EntityRow::Kind::Group:
                    return QStringLiteral("group");
                case EntityRow::Kind::Empty:
                    return QStringLiteral("empty");
            }
            return {};
        case EntityIdRole:
            return field("id");
        case NameRole:
            return field("name");
        case TypeRole:
            return field("type");
        case CategoryIdRole:
            return field("categoryId");
        case EmojiRole:
            // Without the emptiness check a heading would get the "other" emoji, since its missing
            // type falls through to that look.
            return row.entity.isEmpty() ? QString() : entityTypeLook(field("type")).emoji;
        case LabelRole:
            return row.label;
        case SubtitleRole:
            return row.subtitle;
        case NoteCountRole:
            return row.noteCount;
        case MetaRole:
            return metaLine(row);
        case CountRole:
            return row.count;
        case LinkedRole:
            return row.linked;
        case SelectedRole:
            return row.selected;
        case CanAddRole:
            return row.canAdd;
        case CanRemoveRole:
            return row.canRemove;
        case FilterActiveRole:
            return row.filterActive;
        case EntityRole:
            // A variant map reaches QML as a plain object whose fields a delegate can read.
            return row.entity.toVariantMap();
        default:
            return {};
    }
}

QHash<int, QByteArray> EntityRowsModel::roleNames() const {
    // A role added to the enum has to be added here as well, or delegates cannot reach it by name.
    return {{KindRole, "kind"},
            {EntityIdRole, "entityId"},
            {NameRole, "name"},
            {TypeRole, "type"},
            {CategoryIdRole, "categoryId"},
            {EmojiRole, "emoji"},
            {LabelRole, "label"},
            {SubtitleRole, "subtitle"},
            {NoteCountRole, "noteCount"},
            {MetaRole, "meta"},
            {CountRole, "count"},
            {LinkedRole, "linked"},
            {SelectedRole, "selected"},
            {CanAddRole, "canAdd"},
            {CanRemoveRole, "canRemove"},
            {FilterActiveRole, "filterActive"},
            {EntityRole, "entity"}};
}

void EntityRowsModel::setRows(QList<EntityRow> rows) {
    if (rows == m_rows) return;
    // With the same count, rows are compared by position, not by entity id. Delegates survive, and
    // so does the scroll position, but two swapped entities count as two changed rows.
    if (rows.size() == m_rows.size()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i] == m_rows[i]) continue;
            // The row is stored before the signal, because views call data() while handling it. No
            // role list is passed, so every role of the row counts as changed.
            m_rows[i] = rows[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // Reached only when the sizes differ, which is why countChanged belongs here and not in the
    // branch above. The assignment must stay between the begin and end calls, so that views drop
    // their old indexes first.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

}  // namespace kiv::views
