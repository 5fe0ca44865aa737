#pragma once

// The mood scale's five named points and the two ways a value maps to them. The label stored
// with a mood follows the bands of the scale (15 / 40 / 60 / 85); what the views show is the
// nearest point, the lower one on a tie. They disagree on purpose: 38 is stored as "bad" and
// shown as "Ровно".

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include <array>

namespace kiv::views {

struct MoodPoint {
    const char* label;
    int value;
    const char* title;
    const char* description;
    const char* accent;
};

/// "awful" (0), "bad" (25), "ok" (50), "good" (75), "great" (100).
const std::array<MoodPoint, 5>& moodPoints();
/// The label stored for `value` (clamped to 0-100): ≤15 "awful", ≤40 "bad", ≤60 "ok",
/// ≤85 "good", else "great".
QString storedMoodLabel(int value);
/// The point shown for `value`: the nearest, the lower one on a tie.
const MoodPoint& shownMoodPoint(int value);

/// The scale for QML: the points and the shown point of a value.
class MoodScale : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Every point as {label, value, title, description, accent}, in scale order.
    Q_PROPERTY(QVariantList points READ points CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QVariantList points();
    /// The shown point of `value` as {label, value, title, description, accent}.
    Q_INVOKABLE static QVariantMap shownPoint(int value);
    static QVariantMap toMap(const MoodPoint& point);
};

}  // namespace kiv::views
