#pragma once

// How the note list groups its notes by day, ISO week or month, with the Russian titles, week
// ranges and counts the list shows. Pure functions over note summaries: the caller gives the
// time zone and the current time, so tests pin both.

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace kiv::views {

enum class GroupMode { Day, Week, Month };

/// One row of the grouped list: a month heading (week mode only), a group's header, or a note.
struct NoteGroupRow {
    enum class Kind { MonthHeading, Group, Note };
    Kind kind = Kind::Note;
    QString key;       // the group's key ("2026-03-02", "2026-W10", "2026-03"), or the note's id
    QString title;     // heading or group title
    QString subtitle;  // the week's range (week mode)
    QString summary;   // "3 заметки · 1 с настроением"
    int note = -1;     // index of the note in the input (Kind::Note)
    bool operator==(const NoteGroupRow&) const = default;
};

/// The short month name after a day number: "янв.", "февр.", "мар.", "апр.", "мая", "июня",
/// "июля", "авг.", "сент.", "окт.", "нояб.", "дек." (`month` 1 to 12).
QString shortMonthName(int month);
/// The standalone month name, lower case: "январь" to "декабрь".
QString monthName(int month);
/// The weekday, lower case: "понедельник" (1) to "воскресенье" (7).
QString weekdayName(int isoDay);
/// `text` with its first letter upper-cased.
QString capitalized(const QString& text);
/// "заметка", "заметки" or "заметок" for `n` by the Russian one / few / many rule.
QString notesWord(int n);
/// "N <word>", then " · M с настроением" when `withMood` is above 0.
QString notesSummary(int count, int withMood);
/// "Март 2025".
QString monthTitle(const QDate& date);
/// "Понедельник, 3 мар."
QString dayTitle(const QDate& date);
/// The Monday-to-Sunday range of the week starting on `monday`: "3-9 мар.", "28 апр. - 4 мая",
/// "29 дек. 2025 - 4 янв. 2026".
QString weekRange(const QDate& monday);
/// The ISO week key: week year, "-W", two-digit week ("2026-W01").
QString weekKey(const QDate& date);
/// A note card's time: "HH:mm" on `today`, else "D MMM, HH:mm" (local time in `zone`).
QString cardTime(const QDateTime& local, const QDate& today);

/// The local calendar date of an ISO 8601 time in `zone`; invalid when the text is not a time.
QDate localDate(const QString& isoTime, const QTimeZone& zone);

/// Groups `dates` (the local date of each note, in the list's order; invalid dates group under
/// the invalid key) by `mode`. Notes keep their order; groups appear in order of first
/// appearance; `withMood[i]` counts note i in its group's mood count. `today` names "Сегодня"
/// and "Вчера" in day mode. O(n).
std::vector<NoteGroupRow> groupNotes(const QList<QDate>& dates, const std::vector<bool>& withMood,
                                     GroupMode mode, const QDate& today);

}  // namespace kiv::views
