#pragma once

// The ru-RU texts of the statistics view: numbers and percents through ICU's CLDR data (grouping
// with a non-breaking space, a comma for fractions), day labels, hours, weekdays and the Russian
// plural forms.

#include <QDate>
#include <QString>

#include <optional>

namespace kiv::stats {

/// Digit grouping, at most 3 fraction digits ("12 345,5").
[[nodiscard]] QString formatNumber(double value);
/// At most 1 fraction digit ("1,3").
[[nodiscard]] QString formatOneDecimal(double value);
/// Short compact notation with at most 1 fraction digit ("1,2 тыс.", "3,4 млн").
[[nodiscard]] QString formatCompact(double value);
/// `value` percent without fraction digits, in the locale's percent style ("50 %").
[[nodiscard]] QString formatPercent(double value);
/// The value rounded: "0%" for 0, else "+" for positive values, the number and "%" without a
/// space ("+12%", "-8%").
[[nodiscard]] QString formatSignedPercent(double value);

/// The date of a strict "YYYY-MM-DD" text, or none.
[[nodiscard]] std::optional<QDate> parseDay(const QString& day);
/// "05 мая": two-digit day and abbreviated month of the calendar date (the same in every time
/// zone); any other text unchanged.
[[nodiscard]] QString dayLabel(const QString& day);
/// "DD.MM" of a "YYYY-MM-DD" text; any other text unchanged.
[[nodiscard]] QString axisDay(const QString& day);
/// "07:00": the hour truncated and clamped to 0 to 23; "--:00" for a non-finite value.
[[nodiscard]] QString hourLabel(double hour);
/// "23:00-24:00": the hour and the next one; "--:00" for a non-finite value.
[[nodiscard]] QString hourRange(double hour);
/// The full name of the weekday of the date ("Понедельник" …); an invalid date counts as Monday.
[[nodiscard]] QString weekdayName(const QString& day);
/// "Пн" … "Вс" for 1 = Monday … 7 = Sunday; anything else counts as Monday.
[[nodiscard]] QString shortWeekday(int weekday);
/// The title of a mood label ("Тяжело" … "На подъёме"), or "Без отметок" without one.
[[nodiscard]] QString moodTitle(const std::optional<QString>& label);

/// The Russian plural form of a whole number: `one` when n mod 10 = 1 and n mod 100 ≠ 11, `few`
/// when n mod 10 is 2 to 4 and n mod 100 is not 12 to 14, else `many`.
[[nodiscard]] QString pluralRu(qint64 n, const QString& one, const QString& few,
                               const QString& many);
/// The number in number format, a space and the plural form of the noun.
[[nodiscard]] QString countText(qint64 n, const QString& one, const QString& few,
                                const QString& many);

}  // namespace kiv::stats
