/*
 * Serves a flat list of search results to QML and tells its views the least that changed.
 * setResults stores rows and selection, then data answers from that copy by role.
 */
#include "editor/surface/note_link_results.h"

namespace kiv {

void NoteLinkResults::setResults(const std::vector<NoteSearchResult>& results, int selected) {
    if (results != m_results) {
        beginResetModel();
        // Rows and selection change together inside the reset, so views that reload afterwards
        // read a matching pair.
        m_results = results;
        m_selected = selected;
        endResetModel();
        return;
    }
    if (selected == m_selected) return;
    const int old = m_selected;
    m_selected = selected;
    // Moving from row 0 to 2 refreshes both; -1, meaning no selection, or a row past the end is
    // skipped.
    for (int row : {old, selected})
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
}

int NoteLinkResults::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_results.size());
}

QVariant NoteLinkResults::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const NoteSearchResult& r = m_results[static_cast<std::size_t>(index.row())];
    switch (role) {
        case IdRole:
            return QString::fromStdString(r.id);
        case Qt::DisplayRole:
        case TitleRole:
            return QString::fromStdU16String(r.title);
        case SelectedRole:
            return index.row() == m_selected;
        default:
            return {};
    }
}

QHash<int, QByteArray> NoteLinkResults::roleNames() const {
    return {{IdRole, "noteId"}, {TitleRole, "title"}, {SelectedRole, "selected"}};
}

}  // namespace kiv
