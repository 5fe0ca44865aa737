#pragma once

// The periods of the statistics view and the day ranges they cover.

#include <QList>
#include <QString>

namespace kiv::stats {

struct Period {
    QString id;
    QString label;
    int days = 30;
};

/// The periods in the order the period switch shows them: "1", "7", "30", "90".
[[nodiscard]] const QList<Period>& periods();
/// The period shown first.
inline constexpr const char* kDefaultPeriodId = "30";

/// Days of the period `id`; any unknown id counts as 30.
[[nodiscard]] int periodDays(const QString& id);

/// A period's first and last day as "YYYY-MM-DD".
struct DayRange {
    QString from;
    QString to;
    bool operator==(const DayRange&) const = default;
};

/// `to` is the UTC date of `nowMs`; `from` is that date minus (days − 1) days.
[[nodiscard]] DayRange periodRange(const QString& id, qint64 nowMs);

}  // namespace kiv::stats
