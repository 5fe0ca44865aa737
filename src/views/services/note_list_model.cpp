/*
 * Turns a flat list of note summaries into rows of headings and notes, and tells the views only
 * what differs from the rows before. setNotes() finds each note's local time, lets groupNotes()
 * lay out the rows, then compares old and new from both ends and reports the middle. A row holds
 * just a kind and an index into m_headers or m_notes, and data() makes the texts on demand.
 * m_times runs parallel to m_notes, so all these lists must be replaced together or the indexes
 * would point into the wrong one.
 */
#include "views/services/note_list_model.h"

#include "service/clients/records.h"

#include <QJsonArray>

namespace kiv::views {
namespace {

// A missing field or one that is not a string gives an empty string.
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

// The title falls back to the preview, then to a fixed text, so a card never has an empty title.
QString NoteListModel::shownTitle(const QJsonObject& note) {
    QString title = text(note, "title").trimmed();
    if (!title.isEmpty()) return title;
    const QString preview = text(note, "preview").trimmed();
    return !preview.isEmpty() ? preview : QStringLiteral("Без названия");
}

// Keeps a preview that already serves as the title from showing twice: a blank title with preview
// "Купить хлеб" gives that title and an empty preview.
QString NoteListModel::shownPreview(const QJsonObject& note, const QString& title) {
    const QString preview = text(note, "preview").trimmed();
    return preview != title ? preview : QString();
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    // Also rejects rows past the end, which makes the unchecked element accesses below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (row.kind != NoteGroupRow::Kind::Note) {
        const NoteGroupRow& header = m_headers[static_cast<std::size_t>(row.index)];
        switch (role) {
            case KindRole:
                // The number comes from NoteGroupRow::Kind while QML is offered RowKind, so the
                // two enums must keep equal values.
                return static_cast<int>(header.kind);
            case KeyRole:
                return header.key;
            case TitleRole:
                return header.title;
            case SubtitleRole:
                return header.subtitle;
            case SummaryRole:
                return header.summary;
            case NoteIdRole:
            case PreviewRole:
            case TimeRole:
                return QString();
            case EntitiesRole:
                return QVariantList();
            case MoodValueRole:
                return -1;
            default:
                return {};
        }
    }
    const QJsonObject& note = m_notes[row.index];
    switch (role) {
        case KindRole:
            return static_cast<int>(NoteGroupRow::Kind::Note);
        case KeyRole:
        case NoteIdRole:
            return text(note, "id");
        case TitleRole:
            return shownTitle(note);
        case SubtitleRole:
        case SummaryRole:
            return QString();
        case PreviewRole:
            return shownPreview(note, shownTitle(note));
        case TimeRole: {
            const LocalTime& at = m_times[static_cast<std::size_t>(row.index)];
            // The text depends on m_today, so it is made on each request; a note without a
            // readable time shows none.
            return at.date.isValid() ? cardTime(QDateTime(at.date, at.time), m_today) : QString();
        }
        case EntitiesRole:
            return service::normalizeEntities(note.value(QStringLiteral("entities")))
                .toVariantList();
        case MoodValueRole: {
            const QJsonValue mood = note.value(QStringLiteral("mood"));
            const QJsonValue value = mood.toObject().value(QStringLiteral("value"));
            // A value of 0 is a real mood and stays 0; only a missing or non-numeric value becomes
            // -1.
            return value.isDouble() ? value.toDouble() : -1.0;
        }
        default:
            return {};
    }
}

void NoteListModel::setNotes(QList<QJsonObject> notes, GroupMode mode, qint64 nowMs,
                             const QTimeZone& zone) {
    // The cached dates and times were converted for the old zone and would be wrong in the new
    // one.
    if (zone != m_zone) {
        m_localTimes.clear();
        m_zone = zone;
    }
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    QList<QDate> dates;
    std::vector<LocalTime> times;
    std::vector<bool> moods;
    dates.reserve(notes.size());
    times.reserve(static_cast<std::size_t>(notes.size()));
    moods.reserve(static_cast<std::size_t>(notes.size()));
    for (const QJsonObject& note : notes) {
        const QString at = text(note, "updatedAt");
        auto it = m_localTimes.constFind(at);
        // Text that cannot be parsed is cached too, as an invalid date; the note stays in the
        // lists, so dates, times and moods keep one entry per note.
        if (it == m_localTimes.constEnd()) {
            const QDateTime parsed = QDateTime::fromString(at, Qt::ISODateWithMs);
            LocalTime local;
            if (parsed.isValid()) {
                const QDateTime inZone = parsed.toTimeZone(zone);
                local = {inZone.date(), inZone.time()};
            }
            it = m_localTimes.insert(at, local);
        }
        times.push_back(*it);
        dates.push_back(it->date);
        moods.push_back(note.value(QStringLiteral("mood"))
                            .toObject()
                            .value(QStringLiteral("value"))
                            .isDouble());
    }
    const std::vector<NoteGroupRow> grouped = groupNotes(dates, moods, mode, today);

    std::vector<NoteGroupRow> headers;
    std::vector<Row> rows;
    rows.reserve(grouped.size());
    for (const NoteGroupRow& g : grouped) {
        if (g.kind == NoteGroupRow::Kind::Note) {
            rows.push_back(Row{g.kind, g.note});
        } else {
            // The size is read before the push below, so it is the index this header is about to
            // get.
            rows.push_back(Row{g.kind, static_cast<int>(headers.size())});
            headers.push_back(g);
        }
    }

    // The rows both lists share at the start and at the end stay; the middle is changed in
    // place as far as both reach, then grows or shrinks at its end. A note's row is the same
    // when its summary and time are, and the day has not turned (its time reads differently).
    const auto same = [&](const Row& a, const Row& b) {
        if (a.kind != b.kind) return false;
        const auto ai = static_cast<std::size_t>(a.index);
        const auto bi = static_cast<std::size_t>(b.index);
        if (a.kind != NoteGroupRow::Kind::Note) return m_headers[ai] == headers[bi];
        // The indexes point into different lists: a into the current members, b into the new
        // locals. This works only until take() moves the locals away.
        return today == m_today && m_times[ai] == times[bi] && m_notes[a.index] == notes[b.index];
    };
    const std::size_t oldSize = m_rows.size();
    const std::size_t newSize = rows.size();
    std::size_t prefix = 0;
    while (prefix < oldSize && prefix < newSize && same(m_rows[prefix], rows[prefix])) ++prefix;
    std::size_t suffix = 0;
    // The limits leave out the prefix, so no row is counted twice: from [A, A] to [A] the prefix
    // is 1, the suffix 0, and one row is removed.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           same(m_rows[oldSize - 1 - suffix], rows[newSize - 1 - suffix]))
        ++suffix;
    // Example: [G, A, B, C] becomes [G2, A, C], where G2 differs from G. The prefix is 0 and the
    // suffix 1 (C), so the middles are 3 and 2 and common is 2. Row 2 is removed, then rows 0 and
    // 1 are reported changed.
    const std::size_t oldMiddle = oldSize - prefix - suffix;
    const std::size_t newMiddle = newSize - prefix - suffix;
    const std::size_t common = std::min(oldMiddle, newMiddle);
    // Read now, because take() replaces m_notes and with it the count.
    const int countBefore = noteCount();

    // Every row that stays reads the same from the new lists, so they replace the old ones
    // whole, inside the insertion or removal that the views are told about.
    const auto take = [&] {
        m_notes = std::move(notes);
        m_times = std::move(times);
        m_headers = std::move(headers);
        m_rows = std::move(rows);
        m_today = today;
    };
    const int at = static_cast<int>(prefix + common);
    if (newMiddle > oldMiddle) {
        // Qt wants the begin call while the old rows are still in place and the end call once the
        // new ones are; the last row is inclusive, hence the -1.
        beginInsertRows({}, at, at + static_cast<int>(newMiddle - oldMiddle) - 1);
        take();
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, at, at + static_cast<int>(oldMiddle - newMiddle) - 1);
        take();
        endRemoveRows();
    } else {
        take();
    }
    // Sent after the swap, so that views reading these rows get the new data. With no common rows
    // the range would end before it starts.
    if (common > 0)
        Q_EMIT dataChanged(index(static_cast<int>(prefix)),
                           index(static_cast<int>(prefix + common - 1)));
    // Comes last, when rows and count already agree for whoever listens.
    if (noteCount() != countBefore) Q_EMIT noteCountChanged();
}

}  // namespace kiv::views
