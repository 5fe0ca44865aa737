/*
 * Turns the dates of a list of notes into flat rows, group headers followed by their notes, and
 * supplies the Russian texts those rows and the note cards show. groupNotes() works in two passes:
 * the first gathers note indexes under a day, week or month key, the second writes the rows with
 * titles from the helpers above it. Neither pass sorts, so groups stand in the order their first
 * note came in and the caller's order decides the list's. localDate() yields the kind of dates it
 * takes, with an invalid date for unreadable times.
 */
#include "views/services/note_grouping.h"

#include <QDateTime>
#include <QHash>

#include <array>

namespace kiv::views {
namespace {

// The list's own month and weekday names: ICU's Russian abbreviations ("февр.", "мая" …) differ
// between versions, and the list must read the same everywhere.
constexpr std::array<const char*, 12> kShortMonths{"янв.",  "февр.", "мар.",  "апр.",
                                                   "мая",   "июня",  "июля",  "авг.",
                                                   "сент.", "окт.",  "нояб.", "дек."};
constexpr std::array<const char*, 12> kMonths{"январь",   "февраль", "март",   "апрель",
                                              "май",      "июнь",    "июль",   "август",
                                              "сентябрь", "октябрь", "ноябрь", "декабрь"};
// Monday comes first, matching QDate::dayOfWeek(), which runs from 1 to 7.
constexpr std::array<const char*, 7> kWeekdays{"понедельник", "вторник", "среда",      "четверг",
                                               "пятница",     "суббота", "воскресенье"};

QString two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

// An invalid QDate reports month 0, so the range check gives an empty name instead of reading
// before the table; monthName() and weekdayName() do likewise.
QString shortMonthName(int month) {
    if (month < 1 || month > 12) return {};
    return QString::fromUtf8(kShortMonths[static_cast<std::size_t>(month - 1)]);
}

QString monthName(int month) {
    if (month < 1 || month > 12) return {};
    return QString::fromUtf8(kMonths[static_cast<std::size_t>(month - 1)]);
}

QString weekdayName(int isoDay) {
    if (isoDay < 1 || isoDay > 7) return {};
    return QString::fromUtf8(kWeekdays[static_cast<std::size_t>(isoDay - 1)]);
}

QString capitalized(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The teens are the exception to the last digit: 1 and 21 give "заметка", 3 and 24 "заметки", but
// 11 and 13 "заметок", as do 0 and 5.
QString notesWord(int n) {
    const int mod10 = n % 10;
    const int mod100 = n % 100;
    if (mod10 == 1 && mod100 != 11) return QStringLiteral("заметка");
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return QStringLiteral("заметки");
    return QStringLiteral("заметок");
}

QString notesSummary(int count, int withMood) {
    QString out = QString::number(count) + QLatin1Char(' ') + notesWord(count);
    if (withMood > 0) out += QStringLiteral(" · %1 с настроением").arg(withMood);
    return out;
}

QString monthTitle(const QDate& date) {
    return capitalized(monthName(date.month())) + QLatin1Char(' ') + QString::number(date.year());
}

QString dayTitle(const QDate& date) {
    return capitalized(weekdayName(date.dayOfWeek())) + QStringLiteral(", ") +
           QString::number(date.day()) + QLatin1Char(' ') + shortMonthName(date.month());
}

// Expects a Monday and names only what differs between the week's ends: "4-10 мая", "27 апр. - 3
// мая", "28 дек. 2026 - 3 янв. 2027". The year is compared first because a week across New Year
// also changes month and would otherwise lose its years.
QString weekRange(const QDate& monday) {
    const QDate sunday = monday.addDays(6);
    const auto dayMonth = [](const QDate& d) {
        return QString::number(d.day()) + QLatin1Char(' ') + shortMonthName(d.month());
    };
    if (monday.year() != sunday.year())
        return dayMonth(monday) + QLatin1Char(' ') + QString::number(monday.year()) +
               QStringLiteral(" - ") + dayMonth(sunday) + QLatin1Char(' ') +
               QString::number(sunday.year());
    if (monday.month() != sunday.month())
        return dayMonth(monday) + QStringLiteral(" - ") + dayMonth(sunday);
    return QString::number(monday.day()) + QLatin1Char('-') + dayMonth(sunday);
}

// Uses the year the ISO week belongs to, not the date's own: 1 January 2027 lies in "2026-W53",
// like 31 December 2026. With date.year() that one week would fall into two groups.
QString weekKey(const QDate& date) {
    int year = 0;
    const int week = date.weekNumber(&year);
    return QString::number(year) + QStringLiteral("-W") + two(week);
}

// `today` must be in the same zone as `local`, or the date is shown or left out on the wrong day.
QString cardTime(const QDateTime& local, const QDate& today) {
    QString time = two(local.time().hour()) + QLatin1Char(':') + two(local.time().minute());
    if (local.date() == today) return time;
    return QString::number(local.date().day()) + QLatin1Char(' ') +
           shortMonthName(local.date().month()) + QStringLiteral(", ") + time;
}

QDate localDate(const QString& isoTime, const QTimeZone& zone) {
    const QDateTime at = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!at.isValid()) return {};
    // The zone is applied before the date is taken, since it can move the day: 22:30 UTC on 4 May
    // is already 5 May at +03:00.
    return at.toTimeZone(zone).date();
}

std::vector<NoteGroupRow> groupNotes(const QList<QDate>& dates, const std::vector<bool>& withMood,
                                     GroupMode mode, const QDate& today) {
    struct Group {
        QString key;
        QDate first;  // the day, the week's Monday or the month's first day
        std::vector<int> notes;
        int moods = 0;
    };
    std::vector<Group> groups;
    QHash<QString, std::size_t> index;
    for (int i = 0; i < dates.size(); ++i) {
        const QDate& date = dates[i];
        QString key;
        QDate first;
        // Notes without a valid date keep the empty key and so share one group, whatever the mode.
        if (date.isValid()) {
            switch (mode) {
                case GroupMode::Day:
                    first = date;
                    key = date.toString(Qt::ISODate);
                    break;
                case GroupMode::Week:
                    // Steps back to Monday: a Wednesday is day 3, so 1 - 3 moves it two days back.
                    first = date.addDays(1 - date.dayOfWeek());
                    key = weekKey(date);
                    break;
                case GroupMode::Month:
                    first = QDate(date.year(), date.month(), 1);
                    key = QString::number(date.year()) + QLatin1Char('-') + two(date.month());
                    break;
            }
        }
        auto it = index.find(key);
        // The hash stores positions, not pointers, because push_back may move the groups. Notes
        // with the same key join one group even when others stand between them.
        if (it == index.end()) {
            it = index.insert(key, groups.size());
            groups.push_back(Group{key, first, {}, 0});
        }
        Group& group = groups[*it];
        group.notes.push_back(i);
        // `withMood` may be shorter than `dates`; notes past its end count as having no mood.
        if (static_cast<std::size_t>(i) < withMood.size() && withMood[static_cast<std::size_t>(i)])
            ++group.moods;
    }

    std::vector<NoteGroupRow> rows;
    // An upper bound: at most a month heading and a header for each group, plus one row for each
    // note.
    rows.reserve(groups.size() * 2 + static_cast<std::size_t>(dates.size()));
    QString heading;
    for (const Group& group : groups) {
        NoteGroupRow header;
        header.kind = NoteGroupRow::Kind::Group;
        header.key = group.key;
        // The undated group gets no title and doesn't touch the current month heading.
        if (group.first.isValid()) {
            switch (mode) {
                case GroupMode::Day:
                    header.title = group.first == today ? QStringLiteral("Сегодня")
                                   : group.first == today.addDays(-1) ? QStringLiteral("Вчера")
                                                                      : dayTitle(group.first);
                    break;
                case GroupMode::Week: {
                    const QString month = QString::number(group.first.year()) + QLatin1Char('-') +
                                          two(group.first.month());
                    // A week belongs to the month of its Monday, so 27 April to 3 May stands under
                    // April. Only the previous heading is compared, so weeks that come out of date
                    // order can repeat a month.
                    if (month != heading) {
                        heading = month;
                        rows.push_back(NoteGroupRow{NoteGroupRow::Kind::MonthHeading,
                                                    QStringLiteral("month:") + month,
                                                    monthTitle(group.first),
                                                    {},
                                                    {},
                                                    -1});
                    }
                    header.title =
                        QStringLiteral("Неделя ") + QString::number(group.first.weekNumber());
                    header.subtitle = weekRange(group.first);
                    break;
                }
                case GroupMode::Month:
                    header.title = monthTitle(group.first);
                    break;
            }
        }
        // Day headers carry no summary.
        if (mode != GroupMode::Day)
            header.summary = notesSummary(static_cast<int>(group.notes.size()), group.moods);
        rows.push_back(std::move(header));
        // The row holds the note's index in `dates`, by which the caller finds the note again.
        for (int note : group.notes)
            rows.push_back(NoteGroupRow{NoteGroupRow::Kind::Note, {}, {}, {}, {}, note});
    }
    return rows;
}

}  // namespace kiv::views
