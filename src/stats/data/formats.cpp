/*
 * Writes numbers, days, hours and counted nouns in Russian for the statistics texts. Numbers run
 * through ICU: base() fixes locale and rounding, each public formatter adds its precision,
 * notation or unit once in a static object, and format() does the conversion. Day strings pass
 * through parseDay first; dayLabel and axisDay hand back text it rejects unchanged, while
 * weekdayName falls back to Monday. Number formatters are shared between threads, whereas the date
 * formatter and its label cache exist once per thread.
 */
#include "stats/data/formats.h"

#include "stats/data/report.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace kiv::stats {

namespace {

namespace number = icu::number;

const icu::Locale& ruRU() {
    static const icu::Locale locale("ru", "RU");
    return locale;
}

// Both sides hold UTF-16 code units, so the buffer can be reinterpreted. The constructor copies
// it, which lets the result outlive `s`.
QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Rounds half away from zero, as the browser's Intl formatters do (ICU's default is half-even).
number::LocalizedNumberFormatter base() {
    return number::NumberFormatter::withLocale(ruRU()).roundingMode(UNUM_ROUND_HALFUP);
}

QString format(const number::LocalizedNumberFormatter& formatter, double value) {
    // NaN and infinities are shown as 0.
    if (!std::isfinite(value)) value = 0;
    // ICU calls do nothing once `status` holds an error, so the single check below covers both
    // formatting and conversion. On failure the number appears without Russian formatting.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return QString::number(value);
    return fromIcu(text);
}

}  // namespace

// 7 takes the short way; 1234.5678 goes through ICU, gets a group separator and ends in ",568".
// The range test comes before the cast to int, so the cast cannot overflow.
QString formatNumber(double value) {
    // Whole numbers below a thousand have neither grouping nor a fraction in ru-RU: the digits
    // themselves, without a trip through ICU (the calendar formats hundreds of them).
    if (value >= 0 && value < 1000 && value == std::trunc(value))
        return QString::number(static_cast<int>(value));
    // ICU formatters are immutable and thread-safe once built; building one is the costly part.
    static const auto formatter = base().precision(number::Precision::maxFraction(3));
    return format(formatter, value);
}

// The limit is a maximum, so no zero is padded: 2.25 gives "2,3" and 3 gives "3".
QString formatOneDecimal(double value) {
    static const auto formatter = base().precision(number::Precision::maxFraction(1));
    return format(formatter, value);
}

// Large values are shortened with the locale's abbreviation: 12345 is written as 12,3 followed by
// "тыс.".
QString formatCompact(double value) {
    static const auto formatter = base()
                                      .notation(number::Notation::compactShort())
                                      .precision(number::Precision::maxFraction(1));
    return format(formatter, value);
}

// Expects percent, not a fraction: the unit only adds the sign and does not multiply, so pass 45
// rather than 0.45.
QString formatPercent(double value) {
    static const auto formatter =
        base().unit(icu::NoUnit::percent()).precision(number::Precision::integer());
    return format(formatter, value);
}

QString formatSignedPercent(double value) {
    const double rounded = std::isfinite(value) ? std::round(value) : 0;
    // Testing the rounded value keeps a sign off tiny differences: 0.4 and -0.4 both give "0%".
    // From there 12.4 gives "+12%", and a negative number brings its minus from formatNumber.
    if (rounded == 0) return QStringLiteral("0%");
    return (rounded > 0 ? QStringLiteral("+") : QString()) + formatNumber(rounded) +
           QLatin1Char('%');
}

std::optional<QDate> parseDay(const QString& day) {
    // "YYYY-MM-DD" with ASCII digits only.
    if (day.size() != 10) return std::nullopt;
    for (qsizetype i = 0; i < 10; ++i) {
        const char16_t c = day[i].unicode();
        const bool dash = i == 4 || i == 7;
        // Positions 4 and 7 must be dashes and the others digits. The length check above makes the
        // indexing valid.
        if (dash ? c != u'-' : (c < u'0' || c > u'9')) return std::nullopt;
    }
    const QDate date = QDate::fromString(day, Qt::ISODate);
    // Catches well-formed strings that name no real day, such as "2023-02-30".
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString dayLabel(const QString& day) {
    const auto date = parseDay(day);
    if (!date) return day;
    // Building the formatter can fail at several steps. Each failure leaves `format` null, the one
    // sign dayLabel checks before it returns the day unformatted.
    struct Formatter {
        std::unique_ptr<icu::SimpleDateFormat> format;
        Formatter() {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(ruRU(), status));
            if (U_FAILURE(status)) return;
            // The skeleton names only the wanted fields, a two-digit day and a short month; the
            // locale decides their order and punctuation.
            const icu::UnicodeString pattern = generator->getBestPattern(u"ddMMM", status);
            if (U_FAILURE(status)) return;
            format = std::make_unique<icu::SimpleDateFormat>(pattern, ruRU(), status);
            if (U_FAILURE(status)) {
                // The object exists even when its constructor reported an error, so it has to be
                // dropped explicitly.
                format.reset();
                return;
            }
            // The date is a calendar day: formatting its UTC midnight in UTC keeps it that day in
            // every zone of the machine.
            format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
        }
    };
    // SimpleDateFormat is not thread-safe, so each thread builds its own on first use.
    thread_local const Formatter formatter;
    if (!formatter.format) return day;
    // The pattern holds day and month only, so each of the 366 calendar days is formatted once
    // (in a leap year, so that 29 February has its label too).
    thread_local std::array<QString, std::size_t{12} * 31> labels;
    // Every month gets 31 slots: 1 March lands at 2 * 31 + 0 = 62 and 31 December at 371, the last
    // of 372. It is a reference, so filling the label below also fills the cache.
    QString& label = labels[static_cast<std::size_t>(date->month() - 1) * 31 +
                            static_cast<std::size_t>(date->day() - 1)];
    if (label.isEmpty()) {
        const QDate sample(2024, date->month(), date->day());
        // ICU takes a date as a double of milliseconds since the epoch.
        const double ms =
            static_cast<double>(sample.startOfDay(QTimeZone::utc()).toMSecsSinceEpoch());
        icu::UnicodeString text;
        formatter.format->format(ms, text);
        label = fromIcu(text);
    }
    return label;
}

QString axisDay(const QString& day) {
    if (!parseDay(day)) return day;
    // The validated layout allows plain slicing: "2024-03-05" gives "05.03".
    return day.mid(8, 2) + QLatin1Char('.') + day.mid(5, 2);
}

namespace {
int clampedHour(double hour) {
    // Clamping before the cast keeps the result in 0 to 23: 9.7 gives 9 and 30 gives 23. NaN would
    // pass through clamp, so callers check for finite input first.
    return static_cast<int>(std::clamp(std::trunc(hour), 0.0, 23.0));
}
}  // namespace

QString hourLabel(double hour) {
    if (!std::isfinite(hour)) return QStringLiteral("--:00");
    return QStringLiteral("%1:00").arg(clampedHour(hour), 2, 10, QLatin1Char('0'));
}

QString hourRange(double hour) {
    if (!std::isfinite(hour)) return QStringLiteral("--:00");
    const int h = clampedHour(hour);
    // The end is not wrapped at midnight: hour 23 gives "23:00-24:00".
    return QStringLiteral("%1:00-%2:00")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(h + 1, 2, 10, QLatin1Char('0'));
}

QString weekdayName(const QString& day) {
    static const std::array<const char16_t*, 7> names = {
        u"Понедельник", u"Вторник", u"Среда", u"Четверг", u"Пятница", u"Суббота", u"Воскресенье"};
    const auto date = parseDay(day);
    // QDate counts weekdays from 1 for Monday, hence the shift by one.
    return QString::fromUtf16(names[date ? date->dayOfWeek() - 1 : 0]);
}

QString shortWeekday(int weekday) {
    static const std::array<const char16_t*, 7> names = {u"Пн", u"Вт", u"Ср", u"Чт",
                                                         u"Пт", u"Сб", u"Вс"};
    // Numbers outside 1 to 7 show as Monday, in line with calendarWeeks, which counts a missing
    // weekday as Monday.
    return QString::fromUtf16(names[weekday >= 1 && weekday <= 7 ? weekday - 1 : 0]);
}

QString moodTitle(const std::optional<QString>& label) {
    static const std::array<const char16_t*, 5> titles = {u"Тяжело", u"Неровно", u"Ровно",
                                                          u"Светло", u"На подъёме"};
    // A missing label and an unknown one both end at -1 and share one title. The titles must keep
    // the order of moodLabelIndex.
    const int index = label ? moodLabelIndex(*label) : -1;
    return index < 0 ? QStringLiteral("Без отметок") : QString::fromUtf16(titles[index]);
}

// The last digit picks the form, except that 11 to 14 take `many`: 21 gives `one`, 22 `few`, and
// 11, 12 and 111 `many`. The sign is ignored.
QString pluralRu(qint64 n, const QString& one, const QString& few, const QString& many) {
    const qint64 a = n < 0 ? -n : n;
    const qint64 mod10 = a % 10;
    const qint64 mod100 = a % 100;
    if (mod10 == 1 && mod100 != 11) return one;
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return few;
    return many;
}

QString countText(qint64 n, const QString& one, const QString& few, const QString& many) {
    return formatNumber(static_cast<double>(n)) + QLatin1Char(' ') + pluralRu(n, one, few, many);
}

}  // namespace kiv::stats
