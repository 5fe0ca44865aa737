#include "views/services/note_list_model.h"

#include "service/clients/records.h"

#include <QJsonArray>

namespace kiv::views {
namespace {

QString text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

}  // namespace

NoteListModel::NoteListModel(QObject* parent) : QAbstractListModel(parent) {}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QHash<int, QByteArray> NoteListModel::roleNames() const {
    return {{KindRole, "kind"},          {KeyRole, "key"},         {TitleRole, "title"},
            {SubtitleRole, "subtitle"},  {SummaryRole, "summary"}, {NoteIdRole, "noteId"},
            {PreviewRole, "preview"},    {TimeRole, "time"},       {EntitiesRole, "entities"},
            {MoodValueRole, "moodValue"}};
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const bool isNote = row.group.kind == NoteGroupRow::Kind::Note;
    switch (role) {
        case KindRole:
            return static_cast<int>(row.group.kind);
        case KeyRole:
            return isNote ? row.noteId : row.group.key;
        case TitleRole:
            return isNote ? row.title : row.group.title;
        case SubtitleRole:
            return row.group.subtitle;
        case SummaryRole:
            return row.group.summary;
        case NoteIdRole:
            return row.noteId;
        case PreviewRole:
            return row.preview;
        case TimeRole:
            return row.time;
        case EntitiesRole:
            if (!isNote) return QVariantList();
            return service::normalizeEntities(
                       m_notes[row.group.note].value(QStringLiteral("entities")))
                .toVariantList();
        case MoodValueRole: {
            if (!isNote) return -1;
            const QJsonValue mood = m_notes[row.group.note].value(QStringLiteral("mood"));
            const QJsonValue value = mood.toObject().value(QStringLiteral("value"));
            return value.isDouble() ? value.toDouble() : -1.0;
        }
        default:
            return {};
    }
}

bool NoteListModel::sameRow(const Row& a, const QList<QJsonObject>& aNotes, const Row& b,
                            const QList<QJsonObject>& bNotes) const {
    if (!(a.group.kind == b.group.kind && a.group.key == b.group.key &&
          a.group.title == b.group.title && a.group.subtitle == b.group.subtitle &&
          a.group.summary == b.group.summary && a.noteId == b.noteId && a.title == b.title &&
          a.preview == b.preview && a.time == b.time))
        return false;
    if (a.group.kind != NoteGroupRow::Kind::Note) return true;
    return aNotes[a.group.note] == bNotes[b.group.note];
}

void NoteListModel::setNotes(QList<QJsonObject> notes, GroupMode mode, qint64 nowMs,
                             const QTimeZone& zone) {
    if (zone != m_zone) {
        m_localTimes.clear();
        m_zone = zone;
    }
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    QList<QDate> dates;
    QList<QDateTime> times;
    std::vector<bool> moods;
    dates.reserve(notes.size());
    times.reserve(notes.size());
    moods.reserve(static_cast<std::size_t>(notes.size()));
    for (const QJsonObject& note : notes) {
        const QString at = text(note, "updatedAt");
        auto it = m_localTimes.constFind(at);
        if (it == m_localTimes.constEnd()) {
            const QDateTime parsed = QDateTime::fromString(at, Qt::ISODateWithMs);
            it = m_localTimes.insert(at, parsed.isValid() ? parsed.toTimeZone(zone) : QDateTime());
        }
        times.push_back(*it);
        dates.push_back(it->date());
        moods.push_back(note.value(QStringLiteral("mood"))
                            .toObject()
                            .value(QStringLiteral("value"))
                            .isDouble());
    }
    const std::vector<NoteGroupRow> grouped = groupNotes(dates, moods, mode, today);

    std::vector<Row> rows;
    rows.reserve(grouped.size());
    for (const NoteGroupRow& g : grouped) {
        Row row{g, {}, {}, {}, {}};
        if (g.kind == NoteGroupRow::Kind::Note) {
            const QJsonObject& note = notes[g.note];
            row.noteId = text(note, "id");
            const QString title = text(note, "title").trimmed();
            const QString preview = text(note, "preview").trimmed();
            row.title = !title.isEmpty()     ? title
                        : !preview.isEmpty() ? preview
                                             : QStringLiteral("Без названия");
            if (!preview.isEmpty() && preview != row.title) row.preview = preview;
            if (times[g.note].isValid()) row.time = cardTime(times[g.note], today);
        }
        rows.push_back(std::move(row));
    }

    // The rows both lists share at the start and at the end stay; the middle is changed in
    // place as far as both reach, then grows or shrinks at its end.
    const std::size_t oldSize = m_rows.size();
    const std::size_t newSize = rows.size();
    std::size_t prefix = 0;
    while (prefix < oldSize && prefix < newSize &&
           sameRow(m_rows[prefix], m_notes, rows[prefix], notes))
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           sameRow(m_rows[oldSize - 1 - suffix], m_notes, rows[newSize - 1 - suffix], notes))
        ++suffix;
    const std::size_t oldMiddle = oldSize - prefix - suffix;
    const std::size_t newMiddle = newSize - prefix - suffix;
    const std::size_t common = std::min(oldMiddle, newMiddle);
    const int countBefore = noteCount();

    // Rows that stay keep pointing into the new notes.
    m_notes = std::move(notes);
    for (std::size_t i = 0; i < prefix + common; ++i) m_rows[i] = rows[i];
    for (std::size_t i = 0; i < suffix; ++i)
        m_rows[oldSize - 1 - i].group.note = rows[newSize - 1 - i].group.note;
    if (common > 0)
        Q_EMIT dataChanged(index(static_cast<int>(prefix)),
                           index(static_cast<int>(prefix + common - 1)));
    const int at = static_cast<int>(prefix + common);
    if (newMiddle > oldMiddle) {
        beginInsertRows({}, at, at + static_cast<int>(newMiddle - oldMiddle) - 1);
        m_rows.insert(m_rows.begin() + at, rows.begin() + at,
                      rows.begin() + at + static_cast<std::ptrdiff_t>(newMiddle - oldMiddle));
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, at, at + static_cast<int>(oldMiddle - newMiddle) - 1);
        m_rows.erase(m_rows.begin() + at,
                     m_rows.begin() + at + static_cast<std::ptrdiff_t>(oldMiddle - newMiddle));
        endRemoveRows();
    }
    if (noteCount() != countBefore) Q_EMIT noteCountChanged();
}

}  // namespace kiv::views
