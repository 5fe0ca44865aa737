/*
 * Keeps the five mood points in one table and picks from it the point shown for a value, while the
 * label to store comes from the service's own function; QML gets each point as a map.
 */
#include "views/services/mood_scale.h"

#include "service/clients/records.h"

#include <algorithm>
#include <cstdlib>

namespace kiv::views {

const std::array<MoodPoint, 5>& moodPoints() {
    static const std::array<MoodPoint, 5> points{{
        {"awful", 0, "Тяжело", "Мало ресурса; лучше замедлиться.", "#B65A6B"},
        {"bad", 25, "Неровно", "Есть усталость или напряжение; день идёт шероховато.", "#C98245"},
        {"ok", 50, "Ровно", "Спокойная середина без сильных качелей.", "#325B6F"},
        {"good", 75, "Светло", "Есть ясность и тёплая энергия.", "#2F8F83"},
        {"great", 100, "На подъёме", "Много сил; хочется двигаться и делать.", "#6F58B9"},
    }};
    return points;
}

QString storedMoodLabel(int value) {
    return service::moodLabelOf(std::clamp(value, 0, 100));
}

// Neighbouring points are 25 apart, so 12 (12 from 0, 13 from 25) shows the first point and 13 the
// second. The value isn't clamped here: -10 still ends on the first point and 140 on the last.
const MoodPoint& shownMoodPoint(int value) {
    const auto& points = moodPoints();
    const MoodPoint* best = &points.front();
    for (const MoodPoint& p : points)  // in rising order: a tie keeps the lower point
        if (std::abs(p.value - value) < std::abs(best->value - value)) best = &p;
    return *best;
}

// Both points() and shownPoint() build their maps here, so they carry the same keys.
QVariantMap MoodScale::toMap(const MoodPoint& p) {
    return {{QStringLiteral("label"), QString::fromUtf8(p.label)},
            {QStringLiteral("value"), p.value},
            {QStringLiteral("title"), QString::fromUtf8(p.title)},
            {QStringLiteral("description"), QString::fromUtf8(p.description)},
            {QStringLiteral("accent"), QString::fromUtf8(p.accent)}};
}

QVariantList MoodScale::points() {
    QVariantList out;
    for (const MoodPoint& p : moodPoints()) out.push_back(toMap(p));
    return out;
}

QVariantMap MoodScale::shownPoint(int value) {
    return toMap(shownMoodPoint(value));
}

}  // namespace kiv::views
