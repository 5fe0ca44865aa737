#pragma once

// The rows of the note-link completion menu: the search results of the open trigger, with the
// selected one flagged.

#include "editor/core/note_link_trigger.h"

#include <QAbstractListModel>
#include <QQmlEngine>

#include <vector>

namespace kiv {

class NoteLinkResults : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by EditorController")

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SelectedRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    /// Replaces the rows (a reset when they differ, one dataChanged pair when only the
    /// selection moved).
    void setResults(const std::vector<NoteSearchResult>& results, int selected);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<NoteSearchResult> m_results;
    int m_selected = -1;
};

}  // namespace kiv
