#pragma once

// The rows of the note list panel: month headings, group headers and note cards, grouped in C++
// and updated page by page. A new page of the same list changes only the last group's header and
// appends rows; a removed note removes its row; nothing resets unless the whole list changed.

#include "views/services/note_grouping.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QTimeZone>

#include <vector>

namespace kiv::views {

class NoteListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the note list controller")
    Q_PROPERTY(int noteCount READ noteCount NOTIFY noteCountChanged)
public:
    enum class RowKind { MonthHeading, Group, Note };
    Q_ENUM(RowKind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        TitleRole,     // heading or group title; a note's shown title
        SubtitleRole,  // a week's range
        SummaryRole,   // a group's counts
        NoteIdRole,
        PreviewRole,   // a note's preview when present and different from its shown title
        TimeRole,      // "HH:mm" or "D MMM, HH:mm"
        EntitiesRole,  // the note's entities (normalised) as a list of maps
        MoodValueRole  // the mood's value 0 to 100, or -1 without a mood
    };
    Q_ENUM(Role)

    explicit NoteListModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// Regroups `notes` (summaries in the service's order) and applies the difference to the
    /// rows: changed rows are reported changed, rows added or removed as such. `nowMs` names
    /// today; `zone` gives the local dates. O(n) plus the rows that changed.
    void setNotes(QList<QJsonObject> notes, GroupMode mode, qint64 nowMs,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());
    [[nodiscard]] int noteCount() const { return static_cast<int>(m_notes.size()); }
    [[nodiscard]] const QList<QJsonObject>& notes() const { return m_notes; }

Q_SIGNALS:
    void noteCountChanged();

private:
    struct Row {
        NoteGroupRow group;
        QString noteId;
        QString title;
        QString preview;
        QString time;
        bool operator==(const Row&) const = default;
    };
    [[nodiscard]] bool sameRow(const Row& a, const QList<QJsonObject>& aNotes, const Row& b,
                               const QList<QJsonObject>& bNotes) const;

    QList<QJsonObject> m_notes;
    std::vector<Row> m_rows;
    // Parsing and converting times dominates regrouping; the texts repeat page after page.
    QHash<QString, QDateTime> m_localTimes;
    QTimeZone m_zone;
};

}  // namespace kiv::views
