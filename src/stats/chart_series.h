#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace kiv::stats {

/// One chart of the dashboard as the controller hands it to QML: the points and what its card
/// says about them.
struct ChartSeries {
    Q_GADGET
    QML_VALUE_TYPE(chartSeries)

    /// One number per point; null for a day without a value.
    Q_PROPERTY(QVariantList values MEMBER values)
    /// One axis label per point.
    Q_PROPERTY(QStringList labels MEMBER labels)
    /// The dashed average line's value, or null for none.
    Q_PROPERTY(QVariant average MEMBER average)
    /// The average line's colour (the mood chart's; invalid for the others).
    Q_PROPERTY(QColor averageColor MEMBER averageColor)
    /// The card's caption: the period and the average.
    Q_PROPERTY(QString meta MEMBER meta)
    /// No points: the card shows emptyText instead.
    Q_PROPERTY(bool empty MEMBER empty)
    Q_PROPERTY(QString emptyText MEMBER emptyText)
    /// Few enough points to mark each with a dot.
    Q_PROPERTY(bool dots MEMBER dots)

public:
    QVariantList values;
    QStringList labels;
    QVariant average;
    QColor averageColor;
    QString meta;
    bool empty = false;
    QString emptyText;
    bool dots = false;

    friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

}  // namespace kiv::stats
