#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>

namespace kiv::stats {

/// A read-only list of records for the dashboard's repeaters: each row is a map from role name
/// to value, the role names fixed at construction. Replacing the rows emits only what changed:
/// dataChanged for changed rows when the count stays, a reset otherwise.
class RowsModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows come from the statistics controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RowsModel(QStringList roles, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    /// The row's record, or an empty map out of range.
    Q_INVOKABLE QVariantMap get(int row) const;
    [[nodiscard]] const QList<QVariantMap>& rows() const { return m_rows; }
    void setRows(QList<QVariantMap> rows);

Q_SIGNALS:
    void countChanged();

private:
    QStringList m_roles;
    QList<QVariantMap> m_rows;
};

}  // namespace kiv::stats
