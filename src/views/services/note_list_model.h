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
    /// A note's local time, kept as plain values: the card's text is made when it is asked for.
    struct LocalTime {
        QDate date;
        QTime time;
        bool operator==(const LocalTime&) const = default;
    };
    /// A row is a heading or group header (`index` into the headers) or a note (`index` into
    /// the notes); a note's row holds nothing else, its texts come from its summary.
    struct Row {
        NoteGroupRow::Kind kind = NoteGroupRow::Kind::Note;
        int index = -1;
    };
    [[nodiscard]] static QString shownTitle(const QJsonObject& note);
    [[nodiscard]] static QString shownPreview(const QJsonObject& note, const QString& title);

    QList<QJsonObject> m_notes;
    std::vector<LocalTime> m_times;  // per note; an invalid date when its time is not a time
    std::vector<NoteGroupRow> m_headers;
    std::vector<Row> m_rows;
    QDate m_today;
    // Parsing and converting times dominates regrouping; the texts repeat page after page.
    QHash<QString, LocalTime> m_localTimes;
    QTimeZone m_zone;
};

}  // namespace kiv::views
