#pragma once

#include "stats/rows_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>

namespace kiv::stats {

/// The geometry of one chart's plot area, for QML to stroke: the monotone line and the area under
/// it (both broken where a value is missing), the dots, the axis ticks, the average line and the
/// selected-day marker, all in plot coordinates (0,0 top left). Recomputed when an input changes.
class ChartGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// Numbers; null (or anything not a number) for a point without a value.
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY inputsChanged)
    Q_PROPERTY(QStringList labels READ labels WRITE setLabels NOTIFY inputsChanged)
    Q_PROPERTY(qreal plotWidth READ plotWidth WRITE setPlotWidth NOTIFY inputsChanged)
    Q_PROPERTY(qreal plotHeight READ plotHeight WRITE setPlotHeight NOTIFY inputsChanged)
    /// A fixed top of the value axis with ticks at its quarters (the mood's 0 to 100); 0: nice
    /// scale over the data.
    Q_PROPERTY(qreal fixedMax READ fixedMax WRITE setFixedMax NOTIFY inputsChanged)
    Q_PROPERTY(bool integerTicks READ integerTicks WRITE setIntegerTicks NOTIFY inputsChanged)
    Q_PROPERTY(bool compactTicks READ compactTicks WRITE setCompactTicks NOTIFY inputsChanged)
    /// Show every n-th axis label; 0: every label up to 35 points, else skip ⌈n/8⌉ after each.
    Q_PROPERTY(int labelEvery READ labelEvery WRITE setLabelEvery NOTIFY inputsChanged)
    /// Least distance between two shown axis labels; a label closer to the last shown one is
    /// left out too, so that dense days never print over each other. 0: no such limit.
    Q_PROPERTY(
        qreal minLabelSpacing READ minLabelSpacing WRITE setMinLabelSpacing NOTIFY inputsChanged)
    /// The average line's value; null: no line.
    Q_PROPERTY(QVariant average READ average WRITE setAverage NOTIFY inputsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY inputsChanged)

    Q_PROPERTY(QString linePath READ linePath NOTIFY geometryChanged)
    Q_PROPERTY(QString areaPath READ areaPath NOTIFY geometryChanged)
    /// The line and the area again as consecutive paths of at most 16 curve segments, to be
    /// drawn one by one: the software rasteriser draws a long jagged line or area far faster in
    /// short pieces (the area's pieces meet on whole x). Rows: line, area ("" past the last
    /// piece). The rows only ever grow in number, so that a shorter period after a longer one
    /// updates the pieces drawn already instead of making them again.
    Q_PROPERTY(kiv::stats::RowsModel* pieces READ pieces CONSTANT)
    /// {x, y, index} of each point with a value.
    Q_PROPERTY(QVariantList dots READ dots NOTIFY geometryChanged)
    /// {x, label} of each shown axis label.
    Q_PROPERTY(QVariantList xTicks READ xTicks NOTIFY geometryChanged)
    /// {y, label} of each value tick.
    Q_PROPERTY(QVariantList yTicks READ yTicks NOTIFY geometryChanged)
    /// -1 without an average line or selected day.
    Q_PROPERTY(qreal averageY READ averageY NOTIFY geometryChanged)
    Q_PROPERTY(qreal selectedX READ selectedX NOTIFY geometryChanged)
    Q_PROPERTY(qreal selectedY READ selectedY NOTIFY geometryChanged)
    /// Width of one point's column.
    Q_PROPERTY(qreal step READ step NOTIFY geometryChanged)
    Q_PROPERTY(int count READ count NOTIFY geometryChanged)

public:
    explicit ChartGeometry(QObject* parent = nullptr);

    [[nodiscard]] QVariantList values() const { return m_values; }
    void setValues(const QVariantList& v);
    [[nodiscard]] QStringList labels() const { return m_labels; }
    void setLabels(const QStringList& v);
    [[nodiscard]] qreal plotWidth() const { return m_width; }
    void setPlotWidth(qreal v);
    [[nodiscard]] qreal plotHeight() const { return m_height; }
    void setPlotHeight(qreal v);
    [[nodiscard]] qreal fixedMax() const { return m_fixedMax; }
    void setFixedMax(qreal v);
    [[nodiscard]] bool integerTicks() const { return m_integer; }
    void setIntegerTicks(bool v);
    [[nodiscard]] bool compactTicks() const { return m_compact; }
    void setCompactTicks(bool v);
    [[nodiscard]] int labelEvery() const { return m_labelEvery; }
    void setLabelEvery(int v);
    [[nodiscard]] qreal minLabelSpacing() const { return m_minLabelSpacing; }
    void setMinLabelSpacing(qreal v);
    [[nodiscard]] QVariant average() const { return m_average; }
    void setAverage(const QVariant& v);
    [[nodiscard]] int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int v);

    [[nodiscard]] QString linePath() const { return m_linePath; }
    [[nodiscard]] QString areaPath() const { return m_areaPath; }
    [[nodiscard]] RowsModel* pieces() const { return m_pieces; }
    [[nodiscard]] QVariantList dots() const { return m_dots; }
    [[nodiscard]] QVariantList xTicks() const { return m_xTicks; }
    [[nodiscard]] QVariantList yTicks() const { return m_yTicks; }
    [[nodiscard]] qreal averageY() const { return m_averageY; }
    [[nodiscard]] qreal selectedX() const { return m_selectedX; }
    [[nodiscard]] qreal selectedY() const { return m_selectedY; }
    [[nodiscard]] qreal step() const;
    [[nodiscard]] int count() const { return static_cast<int>(m_values.size()); }

    /// x of point `index`.
    Q_INVOKABLE qreal xAt(int index) const;
    /// y of point `index`, or -1 when it has no value.
    Q_INVOKABLE qreal yAt(int index) const;
    /// The point whose column holds `x`, or -1 without points.
    Q_INVOKABLE int indexAt(qreal x) const;

Q_SIGNALS:
    void inputsChanged();
    void geometryChanged();

private:
    void recompute();
    void retick();
    void remark();
    void updateTicks();
    void updateMarker();
    [[nodiscard]] qreal yOf(double value) const;

    QVariantList m_values;
    QStringList m_labels;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_fixedMax = 0;
    bool m_integer = false;
    bool m_compact = false;
    int m_labelEvery = 0;
    qreal m_minLabelSpacing = 0;
    QVariant m_average;
    int m_selectedIndex = -1;

    double m_top = 1;
    QString m_linePath;
    QString m_areaPath;
    RowsModel* m_pieces;
    QVariantList m_dots;
    QVariantList m_xTicks;
    QVariantList m_yTicks;
    qreal m_averageY = -1;
    qreal m_selectedX = -1;
    qreal m_selectedY = -1;
};

}  // namespace kiv::stats
