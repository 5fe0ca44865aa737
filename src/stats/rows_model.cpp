/*
 * Serves a flat list of maps to views, with each role number standing for a position in the fixed
 * list of role names.
 */
#include "stats/rows_model.h"

namespace kiv::stats {

RowsModel::RowsModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

int RowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    // Undoes the numbering of roleNames(): Qt::UserRole + 2 reads the third name. A name the row
    // lacks gives an invalid QVariant.
    const int column = role - Qt::UserRole;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        column < 0 || column >= m_roles.size()) {
        return {};
    }
    return m_rows[index.row()].value(m_roles[column]);
}

QHash<int, QByteArray> RowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + static_cast<int>(i), m_roles[i].toUtf8());
    return names;
}

QVariantMap RowsModel::get(int row) const {
    return row >= 0 && row < count() ? m_rows[row] : QVariantMap();
}

void RowsModel::setRows(QList<QVariantMap> rows) {
    // A changed count resets the model, so views rebuild their delegates; with an equal count rows
    // are compared by position, and a mere reordering shows up as changed rows.
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i]) continue;
        m_rows[i] = std::move(rows[i]);
        Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
}

}  // namespace kiv::stats
