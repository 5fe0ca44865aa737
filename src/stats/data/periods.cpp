/*
 * Turns a period id and a clock reading into the inclusive UTC day range that a report covers,
 * with 30 days for an unknown id.
 */
#include "stats/data/periods.h"

#include <QDateTime>
#include <QTimeZone>

namespace kiv::stats {

const QList<Period>& periods() {
    static const QList<Period> all{{QStringLiteral("1"), QStringLiteral("Сегодня"), 1},
                                   {QStringLiteral("7"), QStringLiteral("7 дней"), 7},
                                   {QStringLiteral("30"), QStringLiteral("30 дней"), 30},
                                   {QStringLiteral("90"), QStringLiteral("90 дней"), 90}};
    return all;
}

int periodDays(const QString& id) {
    for (const Period& p : periods()) {
        if (p.id == id) return p.days;
    }
    return 30;
}

DayRange periodRange(const QString& id, qint64 nowMs) {
    // The calendar day in UTC, never the machine's zone: the service counts days in UTC.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc()).date();
    // Both ends count, hence the minus one: 7 days ending on the 10th start on the 4th, and one
    // day gives two equal ends.
    const QDate first = today.addDays(-(periodDays(id) - 1));
    return {first.toString(Qt::ISODate), today.toString(Qt::ISODate)};
}

}  // namespace kiv::stats
